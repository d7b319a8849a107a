// The launch's repair of shots that an ended run left unfinished, in place of dropping them:
// waiting records that still have their original wait to be processed again, records without
// one go, files no record names are adopted (a whole picture or movie) or removed, and a
// finished picture left beside its original is put in place (record ready) or discarded
// (record waiting). A record whose processing was cut off twice is finished from its original
// as it is, so a shot that kills processing cannot keep the app from starting, nor be lost.
#pragma once

#include <string>

#include "platform/foundation/Result.h"

namespace core {
class X;
}

namespace camera::engine {

struct RepairReport {
    int waiting = 0;          // records left waiting for processing
    int removedRecords = 0;   // records whose original was gone
    int adoptedFiles = 0;     // originals no record named, recorded now (waiting)
    int removedFiles = 0;     // leftovers of writes, undecodable orphans, orphan cache directories
    int completedResults = 0; // finished pictures put in place for ready records
    int discardedResults = 0; // finished pictures of records still waiting
    int finishedAsIs = 0;     // records cut off twice, made ready from their original
};

// The setting naming the shot whose processing is under way (empty when none), and the one that
// counts, per shot name, the runs that ended while it was processed.
constexpr char const* kProcessingShotKey = "processingShot";
constexpr char const* kProcessingCutOffsKey = "processingCutOffs";

// Main thread, before processing resumes. Every decision rests on reads that worked: a failed
// read ends the repair with its error and nothing further is changed.
foundation::Result<RepairReport> repairUnfinishedShots(core::X&);

} // namespace camera::engine
