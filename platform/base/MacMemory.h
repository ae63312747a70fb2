// Relocatable blocks (handles) as the toolbox forms them: a Handle points to the block's
// data pointer, so *h is the data. Blocks know their size and lock state.
#pragma once

#include "platform/base/MacTypes.h"

// A new block of the size, filled with zeros; null when memory is short or the size negative.
Handle NewHandle(Size size);
void DisposeHandle(Handle h);
// 0 for null.
Size GetHandleSize(Handle h);
// Keeps the data up to the smaller size; new bytes are zero. False (block unchanged) when
// memory is short, the size is negative or the block is locked and would have to grow.
bool SetHandleSize(Handle h, Size size);

void HLock(Handle h);
void HUnlock(Handle h);
// Bit 7 set while the block is locked.
SInt8 HGetState(Handle h);
void HSetState(Handle h, SInt8 state);
