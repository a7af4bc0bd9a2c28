// Side-by-side work and the worker thread every pipeline uses.
#include "platform/PlatformThreads.h"

#include <exception>
#include <system_error>
#include <thread>

void RunSideBySide(const std::function<void()>& First, const std::function<void()>& Second) {
    std::exception_ptr SecondError;
    std::thread Worker;
    try {
        // The worker stores Second's exception instead of letting it escape its thread, and the
        // caller reads SecondError only after the join.
        Worker = std::thread([&Second, &SecondError] {
            try {
                Second();
            } catch (...) {
                SecondError = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread could start, so both run here in turn; an exception from First then leaves
        // Second unrun.
        First();
        Second();
        return;
    }
    std::exception_ptr FirstError;
    try {
        First();
    } catch (...) {
        FirstError = std::current_exception();
    }
    // The join comes before any rethrow, so the worker never outlives the locals it refers to.
    Worker.join();
    if (FirstError)
        std::rethrow_exception(FirstError);
    if (SecondError)
        std::rethrow_exception(SecondError);
}

bool TWorkerThread::Start(std::function<void()> Body) {
    try {
        FThread = std::thread(std::move(Body));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void TWorkerThread::StopAndJoin() {
    if (!FThread.joinable())
        return;
    {
        // FStop is set under Lock, so a worker that checks Stopping under the same lock before it
        // waits cannot miss this wake.
        const std::lock_guard<std::mutex> Guard(Lock);
        FStop = true;
    }
    Changed.notify_all();
    FThread.join();
}

void TWorkerThread::Join() {
    if (FThread.joinable())
        FThread.join();
}
