// Tests only: how long a test waits for what it expects. A bound against hangs, not a figure the
// program must meet: a working program is far inside it on a loaded machine too, and a wait that
// watches for its event ends as soon as the event comes, so passing tests never wait it out.
#pragma once

#include <chrono>

constexpr int kTestWaitMs = 60000;
constexpr std::chrono::milliseconds kTestWait{kTestWaitMs};
