// Reordering the items of a question file through its item order: the exam's sort by question
// type, and moving a set of items to a new place. Neither marks the file modified; the callers
// do. No window is needed: the sorter walks the item order as the item rows list it.
#pragma once

#include <vector>

#include "platform/base/MacTypes.h"

namespace q6 {
class qf6_File;
}

class CExamSorter {
public:
    explicit CExamSorter(q6::qf6_File* file) : mFile(file) {}
    virtual ~CExamSorter() = default;

    // Sorts the questions by type code within each run: a run is a stretch of consecutive
    // questions that an instruction, a reference row or a question of another reference group
    // ends. Instructions and group boundaries keep their places; questions of one type keep
    // their order. Positions and numbers are current afterwards.
    void Sort();
    // Sorts the questions at these ascending 1-based order positions among themselves, in the
    // same places. Leaves the records' positions and numbers for the caller to renew.
    void SortRun(const std::vector<SInt32>& positions);
    // The type of the first position's question minus the second's.
    SInt32 CompareTypes(SInt32 positionOne, SInt32 positionTwo) const;

private:
    SInt32 TypeAt(SInt32 position) const;

    q6::qf6_File* mFile;
};

// Moves the items at the ascending 1-based order positions to order position target: from at
// or after it they end at target, target + 1, ... just before the item that was there; from
// before it they end together just after the item that was at target (at the end for count + 1).
// With positions on both sides the items also end together after the item at target, every
// other item keeping its order. A target below 1 or past count + 1 does nothing; a position
// outside the order throws q_x_outofbounds before anything moves. The questions are renumbered.
void MoveFileRecords(q6::qf6_File* file, const std::vector<SInt32>& positions, SInt32 target);
