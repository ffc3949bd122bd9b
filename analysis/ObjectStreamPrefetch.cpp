/*
 * Decodes a list of object streams ahead of the walk on a worker thread that reads through a
 * stream of its own, so that Take can often hand one over already decoded. The worker sleeps while
 * the decoded results it holds reach limits::PrefetchedBytes, and Take frees room and wakes it. A
 * place that Take has asked for is marked taken whether it was ready or not, and the worker skips
 * or drops taken places, so each stream is handed out at most once. FMutex guards all shared state
 * except FOrder and FPlaces, which stay fixed once the constructor ends.
 */
#include "ObjectStreamPrefetch.h"

#include "ModernLimits.h"

#include <utility>

namespace quirla {

TObjectStreamPrefetch::TObjectStreamPrefetch(std::vector<int32_t> Order,
                                             std::unique_ptr<TFileStream> Stream, TDecode Decode)
    : FOrder(std::move(Order)), FStream(std::move(Stream)), FDecode(std::move(Decode)),
      FReady(FOrder.size()), FTaken(FOrder.size(), false) {
    for (size_t Place = 0; Place < FOrder.size(); ++Place)
        FPlaces.emplace(FOrder[Place], Place);
    // FPlaces is filled before the thread starts and never changes after, so Take reads it without
    // the lock.
    FThread = std::thread([this] { Run(); });
}

TObjectStreamPrefetch::~TObjectStreamPrefetch() {
    {
        const std::lock_guard Lock(FMutex);
        // Set under the lock so the worker cannot check its wait condition and then sleep past the
        // stop.
        FStop = true;
    }
    FThreadMayGoOn.notify_one();
    FThread.join();
}

bool TObjectStreamPrefetch::MayGoOn(size_t Bytes) const {
    return FNext < FOrder.size() && FReadyBytes < Bytes;
}

void TObjectStreamPrefetch::Run() {
    std::unique_lock Lock(FMutex);
    for (;;) {
        FThreadWaits = true;
        FThreadMayGoOn.wait(Lock, [&] {
            return FStop || FNext == FOrder.size() || MayGoOn(limits::PrefetchedBytes);
        });
        FThreadWaits = false;
        if (FStop || FNext == FOrder.size())
            return;
        const size_t Place = FNext++;
        if (FTaken[Place])
            continue;
        FDecoding = true;
        // Unlocked while decoding, so Take never waits on a decode; if it takes this place
        // meanwhile, the result is dropped below.
        Lock.unlock();
        std::optional<TDecodedObjectStream> Decoded;
        try {
            Decoded = FDecode(*FStream, FOrder[Place]);
        } catch (...) {
            // Left to the walk, which meets the same fault.
        }
        Lock.lock();
        FDecoding = false;
        if (Decoded && !FTaken[Place]) {
            FReadyBytes += Decoded->Data.size();
            FReady[Place] = std::move(Decoded);
        }
        if (FAwaiting)
            FDecoded.notify_one();
    }
}

void TObjectStreamPrefetch::AwaitReady() {
    std::unique_lock Lock(FMutex);
    FAwaiting = true;
    // Returns once nothing is being decoded and either every stream has been tried or the held
    // bytes fill the budget.
    FDecoded.wait(Lock, [&] { return !FDecoding && !MayGoOn(limits::PrefetchedBytes); });
    FAwaiting = false;
}

std::optional<TDecodedObjectStream> TObjectStreamPrefetch::Take(int32_t Number) {
    const auto Found = FPlaces.find(Number);
    if (Found == FPlaces.end())
        return std::nullopt;
    const size_t Place = Found->second;
    std::unique_lock Lock(FMutex);
    if (FTaken[Place])
        return std::nullopt;
    // One not ready, even one being decoded now, the walk decodes itself:
    // being woken once it is ready may take longer than that.
    FTaken[Place] = true;
    std::optional<TDecodedObjectStream> Ready = std::exchange(FReady[Place], std::nullopt);
    if (Ready)
        FReadyBytes -= Ready->Data.size();
    // Woken only once there is room for several streams: each waking costs
    // the walk a system call.
    const bool Wake = FThreadWaits && MayGoOn(limits::PrefetchedBytes / 2);
    Lock.unlock();
    if (Wake)
        FThreadMayGoOn.notify_one();
    return Ready;
}

} // namespace quirla
