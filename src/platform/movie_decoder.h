#pragma once
// The movie reader's decoder session: the demuxer and the decoder of one file, the table of
// its packets, and what decoding learns about its damage. It seeks to key frames and decodes
// until a wanted frame comes out, which it hands out as the decoder gave it; it converts
// nothing and takes no locks, and keeps no frames but those of the damaged groups decoded
// at opening, for the reading (see movie_decoder_tape.cpp). Every packet sent carries its
// own table number as its timestamp, so each decoded picture says which packet it came
// from, whatever the codec reorders, and is given under that index and no other. The
// decoder's complaints are told by the packet it was decoding when it made them (see
// logged()), so which frame is damaged never depends on when a call returned or on the
// decoder's threads.
//
// Its parts: movie_decoder_open.cpp (opening, and the opening shared with sessions opened
// again), movie_decoder_table.cpp (the packet table read at opening),
// movie_decoder_checksums.cpp (damage the container tells), movie_decoder_threads.cpp
// (the decoder's threads), movie_decoder_seek.cpp (reading, seeking, rewinding),
// movie_decoder.cpp (the decode until a frame, sending, deferral and draining),
// movie_decoder_damage.cpp (what the pictures that come out and those that do not are
// told), movie_decoder_log.cpp (the decoder's complaints), movie_decoder_tape.cpp (the
// decoder's calls for a damaged group at opening, played back to the reading).
#include "platform/movie_av.h"
#include "platform/movie_cache.h"
#include "platform/movie_index.h"
#include "platform/movie_index_slots.h"
#include "platform/movie_picture.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

struct AVCodec;
struct AVCodecContext;
struct AVCodecParameters;

class MovieDecoder {
public:
    enum class Outcome { Found, NotFound };

    // Made around each call into the demuxer and decoder that may wait for their threads:
    // the read-ahead lets go of the reader's lock there. By default the call itself.
    using Calls = std::function<int(const std::function<int()>& call)>;
    // A frame decoded on the way to the one wanted (see decodeUntil), shown as frame k.
    using OnTheWay = std::function<void(int k, const AVFrame* f)>;

    struct Counters {
        int64_t seeks = 0;
        int64_t packetsDecoded = 0;
        int64_t missedLandings = 0;
    };

    // What opening learns of a file: the packet table, the stream's timing, and the state
    // the rest of open() left (the damage the container and the decoding of damaged groups
    // told, the frame size, the decoder's threads). Fixed once open() has returned, and
    // shared by the sessions opened from it (see openAgain), on whatever threads they work:
    // none of them writes it.
    struct Opening;
    // The calls into the decoder of a damaged group's decode at opening, and an opening's
    // tapes (see movie_decoder_tape.cpp).
    struct Tape;
    struct Tapes;
    // The bytes of pictures an opening keeps for the reading (see movie_decoder_tape.cpp)
    // from now on; 0 keeps none.
    static void setTapeBytes(int64_t bytes);

    // A session to open() a file with.
    MovieDecoder();
    // A session to openAgain() the file of another's opening with.
    explicit MovieDecoder(std::shared_ptr<const Opening> opening);
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    // Opens the file, reads it through into the packet table, opens the decoder and learns
    // what the table needs from it (the output order, whether fields are paired); false
    // with a message for the user otherwise.
    bool open(const QString& path, QString* error);
    // This session's opening, once open() or openAgain() has succeeded.
    const std::shared_ptr<const Opening>& opening() const { return m_opening; }
    // Opens the file of the opening this session was made with, as open() did for the
    // session it comes from but without reading the file through: the packet table is
    // that session's, and the session starts from the state open() left there, so it
    // gives every frame as a session open() made would. False with a message for the user
    // when the file cannot be opened again or no longer holds that stream.
    bool openAgain(QString* error);
    // Called while open() reads the file through, with the share of the file read so far
    // (0..1), from the thread that opens; open() stops and fails, saying so, when it
    // returns false.
    void setOpenProgress(std::function<bool(double done)> progress) { m_openProgress = std::move(progress); }
    // Decodes from the start until some frame comes out, moved into *out, its index in *got.
    bool firstFrame(AVFrame* out, int* got);

    // Decodes forward until frame `target` comes out (Found, moved into *out) or it is certain
    // that it will not: a later frame came out, the stream ended, or the decoder swallowed its
    // packet (NotFound). Frames from `target - keepBefore` on that come out before it, and a
    // later one that comes out in its place, are given to `onTheWay`. A damaged frame comes
    // out as decoded and is noted as damaged. A target of -1 takes the first frame of any
    // index that decodes and tells it in *got; it gives up when the first few key frames give
    // none.
    Outcome decodeUntil(int target, int keepBefore, AVFrame* out, const OnTheWay& onTheWay,
                        const Calls& calls = {}, int* got = nullptr);
    // The same for a target past which nothing is wanted before the next seek (the top of
    // a window kept for a caller stepping back): once the packets of the frames up to it
    // are sent, the decoder is drained instead of fed the packets after them, which it
    // would decode for nothing before giving the target out.
    Outcome decodeLast(int target, int keepBefore, AVFrame* out, const OnTheWay& onTheWay, const Calls& calls = {});

    // Positions the demuxer on key packet keys[slot] or an earlier one (at the start for
    // -1), the decoder flushed; false when the file cannot be read again.
    bool seekToKey(int slot);
    bool rewind();
    // Closes the decoder, and with it the pictures it holds and the pool it keeps them in,
    // until the next seek or rewind opens it again. For a reader that has shown its picture
    // and may wait a long time for the next request.
    void letGo();
    // The bytes of pictures the caller may keep besides those the decoder holds: what the
    // decoder's own buffers take at most beyond its working set (see takeBuffer).
    void setKeptBytes(int64_t bytes) { m_keptBytes = bytes; }
    // The last key packet from which frame k can be decoded (an index into table().keys).
    // `heard`: one before the recovery point whose refresh's damage can reach the frame, of
    // which a decode begun there hears nothing (see unheard).
    int keySlotFor(int k, bool heard = true) const;
    // Frame k can be reached by decoding on from where the decoder is without decoding
    // much more than a seek to key slot `slot` would.
    bool forwardReaches(int k, int slot) const;
    // After a run of decoding that gave no picture at all: the frames it sent are missing.
    void nothingCameOut();

    const movieindex::PacketIndex& table() const { return m_table; }
    // The unit of the table's timestamps.
    movieindex::Ratio timeBase() const { return m_timing.timeBase; }
    int frameCount() const { return static_cast<int>(m_table.decodeOf.size()); }
    const QString& path() const { return m_path; }
    QString codecName() const;
    const Counters& counters() const { return m_counters; }

    // The frame size as shown, and the size a converter scales to before turning.
    int width() const { return m_width; }
    int height() const { return m_height; }
    int scaledWidth() const { return m_scaledWidth; }
    int scaledHeight() const { return m_scaledHeight; }
    Orientation turn() const { return m_turn; }
    // Size of the decoded pictures, from the first one; 0 before.
    int sourceWidth() const { return m_sourceWidth; }
    int sourceHeight() const { return m_sourceHeight; }

    // Frames with no picture: lost from the file (a hole of the grid) or found undecodable.
    bool isMissing(int k) const { return m_table.decodeOf[k] < 0 || foundMissing(k); }
    // Found undecodable by a decode that tells it for good (see foundMissing in
    // movie_decoder_damage.cpp): a frame of a damaged group not yet decoded as one is
    // not, and a request for it decodes the group.
    bool foundMissing(int k) const;
    void markMissing(int k) { m_missing.insert(k); }
    // Frames that came out of the decoder flagged, referring to a damaged frame, or from
    // data that fail a checksum: served as decoded, and told.
    const std::set<int>& damaged() const { return m_damaged; }
    const std::set<int>& missing() const { return m_missing; }
    // Frames the container shows damaged before any is decoded: data that fail a checksum
    // or that the demuxer found cut short, and the frames predicted from them; and those
    // predicted from a reference the stream's numbering tells was lost.
    const std::set<int>& damagedInFile() const { return m_damagedInFile; }
    // Frames whose data fail the container's checksum where decoding them found no damage:
    // told, and not damaged.
    const std::set<int>& checksumOnly() const { return m_checksumOnly; }

    // What the decoder said of a packet: it found damage; it found a gap in the frame
    // numbers; it was told to let go of a reference picture it does not hold (H.264); it
    // checked the picture against the MD5 the packet carries (HEVC: a mismatch is Damage).
    enum class Heard : uint8_t { Damage, Gap, Unref, HashChecked };
    // The decoder (on any of its threads) complained while decoding packet `packet`.
    void logged(int64_t packet, Heard what = Heard::Damage);
    // The demuxer (on the thread reading the file) said it lost its way through the file.
    void demuxerComplained() { m_demuxerErrors.fetch_add(1, std::memory_order_relaxed); }

private:
    // What one round of decodeUntil leaves it to do.
    enum class Step { Again, Found, NotFound };

    // Each call into the library made as `calls` wants it made (see Calls).
    static int made(const Calls& calls, const std::function<int()>& call);
    // The cap set by MovieReader::setDecoderThreads (0: none), and the threads chosen for
    // pictures of width x height under it.
    static int threadCap();
    static int decoderThreads(int width, int height);
    QString shownPath() const;
    int openInput(const AVCodecParameters* known = nullptr);
    const char* probedKind(const char** byContent = nullptr) const;
    bool decoderPairsFields();
    void discardOtherStreams();
    bool readPacket(const Calls& calls = {});
    bool buildTable();
    bool placeDamagedPieces();
    std::vector<movieindex::IndexEntry> indexEntries() const;
    void checkAviChunks();
    bool leadsGroup(int t) const;
    void continueFromBefore(int slot);
    void continuePastBrokenRecovery(int slot, int t);
    void continuePastLostKey(int d);
    bool continuePastUnrecovered(int d);
    void inferShowTimes(movieindex::PacketIndex& table);
    bool learnOrder();
    bool openDecoder(QString* error);
    void resetDecoder();
    void flushDecoder();
    int identify(const AVPacket* p, int expected) const;
    int land();
    int packetOf(const AVFrame* f) const;
    int cutFrom(int t);
    bool intact(const AVPacket* p) const;
    void checkClusters();
    void localizeChecksums();
    bool leading(int t) const;
    bool unrecovered(int t) const;
    bool unheard(int t) const;
    bool firstGroup(int t) const;
    void listen();
    void takeLogged();
    void markCountsOutOfTurn();
    void damagedInFileFrom(const std::set<int>& bad);
    bool hashUnchecked(int t);
    void damageFound();
    bool leavesUnwritten() const;
    void noteDamage(int t);
    void confirmLoss(int key, int t);
    bool afterLostReference(int t) const;
    void findNumberedLosses();
    void markNumberedLosses();
    bool leadsAfterLostReference(int t) const;
    bool startedFresh(int key) const;
    bool markDamagedGroup(int key);
    bool decodedOnFromBefore(int key) const;
    bool inDamagedGroup(int t) const;
    bool startsRun(int t) const;
    // Packet t lies in a group whose key frame a decode may start at as at the file's start.
    bool inCleanGroup(int t) const;
    bool decodesAlone() const;
    bool drainGivesAll() const;
    bool threaded() const;
    bool decodedOnOneThread() const;
    bool threadsChangeAt(int key) const;
    bool matchThreads(int key);
    void forgetDecodedBefore(int key);
    void freshStart();
    void endDeferral();
    bool deferredKeyPicture(int t) const;
    bool refreshGoesOn(int t) const;
    bool tableTellsReferences() const;
    bool skipLosesRecovery() const;
    bool numbersBreakIn(int t);
    bool awaitedOnTheWay(int t) const;
    void cameOut(int t, int k);
    bool droppedForLater(int d, int t) const;
    bool heldPastLoss(int d, int t);
    bool heldPastBroken(int d, int t) const;
    bool heldForBroken(int d) const;
    bool droppedPastTurn(int d) const;
    bool lettingGoFor(int d, int b) const;
    bool outOfTurn(int d, int t) const;
    bool lateFromFailedCluster(int t, int k) const;
    void lostInDecoding(int d);
    bool decodesAsDamaged(int key) const;
    void awaitedInVain(int target);
    bool goesOnAsDamaged(int slot);
    void keepSent();
    bool sentBefore(int from, int to) const;
    void nothingMore();
    bool startOver(int target);
    Step takePicture(int target, int keepBefore, AVFrame* out, const OnTheWay& onTheWay, int* got);
    bool tellPicture(int t, int k);
    bool unwritten();
    void keepMarked(const AVFrame* f);
    void checkMarked(int before);
    void forgetMarked();
    Step decoderEnded();
    Step feed(int target, int keepBefore, int limit, const Calls& calls);
    bool sendNext(int wantedFrom, const Calls& calls = {});
    bool sendNow(int index, int wantedFrom, const Calls& calls);
    int lastPacketUpTo(int k) const;
    bool firstKeysFailed() const;
    void setFrameSize(int w, int h);
    static int takeBuffer(AVCodecContext* c, AVFrame* f, int flags);
    bool marksUnwritten() const;
    int callDecoder(int what, const Calls& calls);
    void startTape(int key);
    void endTape();
    void playTape(int key);
    void leaveTape(bool goOn);
    bool tapeDrainsAt(int key) const;
    bool servesReading(const Tape& tape) const;
    // Every member whose value open() leaves for the decoding after it, besides the table,
    // the timing and m_clearBuffers: what a session opened again from the opening starts
    // from. A member that open() sets for later belongs here.
    auto learntAtOpening();
    explicit MovieDecoder(std::shared_ptr<Opening> building);

    QString m_path;
    QByteArray m_url;
    std::function<bool(double)> m_openProgress;
    bool m_openCancelled = false;
    movieav::InputPtr m_fmt;
    int m_stream = -1;
    int m_timeBaseNum = 1, m_timeBaseDen = 1;
    // The decoder's picture buffers (see takeBuffer): before m_dec, whose threads may ask
    // for one until it is freed.
    moviecache::FrameStore m_pictures;
    std::atomic<int64_t> m_keptBytes{moviecache::kDefaultCacheLimit};
    movieav::CodecPtr m_dec;
    // The decoder on its threads, flushed and set aside while a damaged group is decoded on
    // one thread (see matchThreads); null otherwise. Before m_pictures, as m_dec is.
    movieav::CodecPtr m_threadedAside;
    // The decoder (and the one set aside) has met damage since it was opened: a complaint
    // heard, or a packet known damaged sent. Such a decoder is not flushed for another run
    // but made anew (see resetDecoder): FFmpeg's H.264 decoder keeps something of a damaged
    // CAVLC picture through a flush, and a seek back to an intact group gave its key picture
    // otherwise than a decoder that never met the damage.
    bool m_spoiled = false;
    bool m_asideSpoiled = false;
    const AVCodec* m_codec = nullptr;
    movieav::PacketPtr m_packet;
    movieav::FramePtr m_decoded;

    int m_width = 0;
    int m_height = 0;
    int m_scaledWidth = 0;
    int m_scaledHeight = 0;
    int m_aspectNum = 1, m_aspectDen = 1;   // of a stored pixel, width:height
    Orientation m_turn;
    int m_sourceWidth = 0;
    int m_sourceHeight = 0;

    // The opening: built by open() through m_building (null once it has returned, and in
    // a session opened again), read through m_table and m_timing by every session that
    // shares it.
    std::shared_ptr<const Opening> m_opening;
    Opening* m_building = nullptr;
    const movieindex::PacketIndex& m_table;
    const movieindex::StreamTiming& m_timing;
    const movieslots::Slots& m_slots;   // an AV1 stream's reference slots; empty for others
    movieindex::ClusterChecks m_clusterChecks;

    // `m_nextPacket` is the decode index of the next packet to send; `m_lastOut` the
    // presentation index of the last frame the decoder gave.
    bool m_decoderReady = false;
    bool m_flushed = false;    // end of stream sent
    int m_nextPacket = 0;
    int m_lastOut = -1;
    bool m_seekByDts = false;  // this file's demuxer seeks by decode time
    bool m_havePending = false;   // a packet read while checking a seek, not yet sent
    int m_pendingIndex = -1;
    int m_drainPast = -1;      // decodeLast: no packet past this one is sent; -1: no limit
    bool m_drainAnyway = false;   // drained whatever key frame the run began at (see drainGivesAll)

    // Packets the decoder could make nothing of (see intact()); they are never sent. And
    // packets whose data fail the container's checksum: sent, and their frames damaged. And
    // packets the decoder complained about. All three together, the damage a frame decoded
    // after them may be predicted from. And for the run of decoding since the last seek:
    // packets sent whole that have not come out yet, the key packet a seek started it at
    // (-1: from the start of the file), where it started, its first frame out and how many
    // came out.
    std::set<int> m_brokenPackets;
    std::set<int> m_checksumFailed;
    std::set<int> m_complained;
    // Packets whose picture the decoder checked against their MD5, not yet told (see
    // hashUnchecked).
    std::set<int> m_hashChecked;
    std::set<int> m_badPackets;
    std::set<int> m_lostReferences;   // of m_table.lostBefore, those confirmed (see confirmLoss)
    std::set<int> m_inFlight;
    int m_runKey = -1;
    // The packet from which this decoder has decoded every packet up to where it is, over
    // the fresh starts of damaged groups on the way: what the decoder said of them all is
    // heard (see unheard).
    int m_heardFrom = 0;
    int m_runStart = -1;
    int m_runFirstOut = -1;
    int m_runOutputs = 0;

    // Complaints as the decoder's threads make them, taken into m_complained when a frame
    // comes out (every packet before it has been decoded whole by then) or the decoder is
    // flushed.
    std::mutex m_loggedLock;
    std::vector<std::pair<int64_t, Heard>> m_logged;
    // The last packet sent to the decoder, and the packets of the run whose pictures came
    // out of it (see flushDecoder).
    int m_lastSent = -1;
    std::set<int> m_cameOut;
    // For each group, by its slot, whether its frame numbers break (see numbersBreakIn);
    // -1 where not yet asked.
    std::vector<signed char> m_numbersBreak;
    // The demuxer's errors heard so far (see buildTable).
    std::atomic<int> m_demuxerErrors{0};
    // The marked pictures given to the decoder (see marksUnwritten), each with the packet
    // it was given for, until they are checked (see checkMarked); kept on its threads.
    std::mutex m_markedLock;
    std::vector<std::pair<int64_t, movieav::FramePtr>> m_marked;
    // The packets of this run whose marked pictures were checked and found written whole
    // (see checkMarked), given out or not; kept on the caller's thread.
    std::set<int> m_madeWhole;

    // The codec conceals what it cannot decode from the pictures around it, writing every
    // pixel of a damaged picture (H.264, MPEG-1/2/4, H.263); H.264 not quite (see
    // leavesUnwritten).
    bool m_conceals = false;
    // The stream's pictures come in several slices (see decodedOnOneThread).
    bool m_slicedPictures = false;
    // Picture buffers are cleared before the decoder gets them (see takeBuffer), for codecs
    // that leave undecodable parts unwritten: in a file known damaged from the start, and
    // from the first damage the decoder meets. Read on the decoder's threads. A run of
    // decoding that met that first damage starts over, once for the file.
    std::atomic<bool> m_clearBuffers{false};
    bool m_startOver = false;
    // Decoding on one thread, as every group known damaged is (see decodesAlone); the
    // threads chosen for the others.
    bool m_solo = false;
    int m_threads = 1;
    // Key packets of the groups known damaged, each decoded from a decoder started afresh
    // at its key (see noteDamage); the key where the decoder is to start afresh once it
    // has given out what it holds; whether this run started so.
    std::set<int> m_damagedGroups;
    int m_freshAt = -1;
    bool m_freshBySeek = false;   // by a seek to m_freshAt, the demuxer having read past it
    int m_deferredKey = -1;       // damaged open group whose leading pictures are being sent
    int m_skipDeferral = -1;      // a group started afresh at once in this call (see decodeUntil)
    bool m_freshRun = false;
    bool m_runSkipped = false;   // pictures nothing refers to were skipped in this run
    bool m_runOpened = false;    // this run's decoder was opened for it (see matchThreads)
    std::set<int> m_settledGroups;   // damaged groups decoded as such (see forgetDecodedBefore)
    // Frames of m_damaged told so by a decode since forgotten, and not told since.
    std::set<int> m_toldBefore;
    std::set<int> m_continuedGroups; // damaged groups decoded on from the group before (see continueFromBefore)
    // The packets sent by the decoder since its last seek, rewind or fresh start, first and
    // last (-1: none yet); and those sent before that, as ranges first -> last, merged (see
    // goesOnAsDamaged).
    int m_sentFirst = -1;
    int m_sentLast = -1;
    std::map<int, int> m_sentBefore;

    std::set<int> m_missing;
    std::set<int> m_damaged;
    std::set<int> m_damagedInFile;
    std::set<int> m_checksumOnly;
    Counters m_counters;

    // The tape being made of a damaged group's decode at opening, and whether a call it
    // keeps is under way (what the decoder says then goes on it); the tape being played to
    // a reading, the calls played so far and the packets they sent (see leaveTape); and
    // whether what the decoder says and marks is dropped, while it is given those calls
    // again.
    std::unique_ptr<Tape> m_recording;
    std::atomic<bool> m_recordingCall{false};
    std::unique_ptr<Tape> m_playing;
    size_t m_played = 0;
    std::vector<movieav::PacketPtr> m_playedPackets;
    std::atomic<bool> m_muted{false};
};
