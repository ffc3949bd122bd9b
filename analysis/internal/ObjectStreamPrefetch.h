// Decoding the object streams of a walk of all pages ahead of it, on a
// thread of its own.
#pragma once

#include "FileStream.h"
#include "ObjectStreamCache.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quirla {

// Decodes object streams in the order given, ahead of the walk that takes
// them, on a thread of its own: inflating them is the largest part of
// walking a file whose pages live in object streams, and a second core can
// do it meanwhile. The thread goes on without pause while the streams
// waiting for the walk stay within limits::PrefetchedBytes: a thread asleep
// may take long to wake (milliseconds on a virtual machine). Only an aid: a
// stream that is not ready, or that failed to decode here, the walk decodes
// itself as it would without this, and so meets the same errors at the same
// place. The walk never waits for the thread: a stream it wants that is
// not ready it decodes itself, even one the thread is decoding then.
class TObjectStreamPrefetch {
public:
    // Reads and decodes stream Number from the thread's own stream; whatever
    // it raises means "not decoded here".
    using TDecode = std::function<TDecodedObjectStream(TFileStream& Stream, int32_t Number)>;

    // Starts the thread; raises std::system_error when there is none to have.
    TObjectStreamPrefetch(std::vector<int32_t> Order, std::unique_ptr<TFileStream> Stream,
                          TDecode Decode);
    // Stops the thread once the stream it decodes is done, and waits for it.
    ~TObjectStreamPrefetch();
    TObjectStreamPrefetch(const TObjectStreamPrefetch&) = delete;
    TObjectStreamPrefetch& operator=(const TObjectStreamPrefetch&) = delete;

    // Waits until every stream is decoded or the bound of bytes waiting is
    // reached. For tests: the walk then finds them decoded ahead.
    void AwaitReady();

    // Stream Number decoded, when it is ready; otherwise nothing, and it is
    // no longer decoded here. Each is given at most once.
    std::optional<TDecodedObjectStream> Take(int32_t Number);

private:
    void Run();
    // With FMutex held: whether there is a next stream to decode and fewer
    // than Bytes decoded wait for the walk.
    bool MayGoOn(size_t Bytes) const;

    const std::vector<int32_t> FOrder;
    std::unordered_map<int32_t, size_t> FPlaces; // in FOrder, fixed before the thread starts
    const std::unique_ptr<TFileStream> FStream;
    const TDecode FDecode;

    std::mutex FMutex;
    std::condition_variable FThreadMayGoOn;
    std::condition_variable FDecoded;                        // for AwaitReady
    std::vector<std::optional<TDecodedObjectStream>> FReady; // by place
    std::vector<bool> FTaken;                                // by place: given, or left to the walk
    size_t FNext = 0;                                        // the place the thread decodes next
    size_t FReadyBytes = 0;                                  // decoded and not yet taken
    bool FDecoding = false; // the place before FNext is being decoded
    bool FThreadWaits = false;
    bool FAwaiting = false;
    bool FStop = false;
    std::thread FThread; // last: it starts once everything above is set
};

} // namespace quirla
