// Writes extracted files on a thread of its own while the caller inflates the
// next piece, so that extracting costs about what inflating costs. The caller
// fills buffers handed out here; files are written and put in place in the
// order their jobs were given. Up to kBudget bytes wait to be written, so the
// writer may fall behind over a run of small files (where creating each file
// costs more than inflating it) and catch up over large ones. After a failure
// every later job up to the next Wait is dropped, and Wait (or Acquire)
// raises that failure.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ConfinedFolder.h"

class TReplacingFile;

namespace arkivo {

class TMemberCheck;

class TWriteBehind {
public:
    static constexpr size_t kPiece = 1024 * 1024;
    static constexpr size_t kBudget = 16 * 1024 * 1024;

    TWriteBehind();
    ~TWriteBehind();  // drops what is queued; an unfinished file is not put in place
    TWriteBehind(const TWriteBehind&) = delete;
    TWriteBehind& operator=(const TWriteBehind&) = delete;

    // The file that the next pieces go to, written through a TReplacingFile;
    // `target` is asked for its name on the writer thread, when the files
    // before it are done. `tag` names the job in FailedTag; beforeCreate
    // goes to the TReplacingFile (called on the writer thread).
    void Begin(size_t tag, std::function<sys::TPlace()> target,
               std::function<void(const sys::TPlace&)> beforeCreate = {});
    // A buffer of n bytes (1 to kPiece); waits while kBudget bytes wait to be
    // written. Raises the writer's failure, if there was one.
    uint8_t* Acquire(size_t n);
    // The buffer from the last Acquire, filled with n bytes.
    void Submit(size_t n);
    // The buffer from the last Acquire, given back unfilled.
    void Release();
    // The check that the current file's bytes from here on go through.
    void Check(std::shared_ptr<TMemberCheck> check);
    // Ends the current file: put in place (commit) or thrown away. A check
    // given for it runs first, committed or not; a failing check is the
    // file's failure, and the file is not put in place.
    void End(bool commit);
    // Until every job is done; raises the first failure since the last Wait.
    void Wait();
    // True when a job since the last Wait has failed.
    bool Failed();
    // The tag of the file whose job failed, once Wait has raised it.
    size_t FailedTag();

private:
    struct Job {
        enum Kind { Open, Data, Check, Close } kind = Open;
        std::function<sys::TPlace()> target;
        std::function<void(const sys::TPlace&)> beforeCreate;
        std::unique_ptr<uint8_t[]> data;
        size_t size = 0, n = 0, tag = 0;  // size: what the buffer holds against the budget
        bool commit = false;
        std::shared_ptr<TMemberCheck> check;
    };

    std::mutex m_;
    std::condition_variable work_, room_;  // the writer waits for work, the caller for room
    std::deque<Job> jobs_;
    std::unique_ptr<uint8_t[]> held_;    // the caller's buffer
    size_t heldSize_ = 0, pending_ = 0;  // bytes handed out and not yet written
    size_t tag_ = 0, failedTag_ = 0;     // of the file being written, of the failed one
    bool busy_ = false, stop_ = false;
    std::exception_ptr error_;
    std::unique_ptr<TReplacingFile> file_;  // the writer thread's alone, as is:
    std::shared_ptr<TMemberCheck> check_;   // the check of what file_ is given
    std::thread thread_;

    void Push(Job job);
    void Run();
    void Execute(Job& job);
};

}  // namespace arkivo
