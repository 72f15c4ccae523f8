#pragma once
// Damaged replies for a fault run against the loopback data centre: a
// seeded filter over the frames a session is about to send. It leaves the
// login (3001) and the heartbeats sound, so a client whose connection the
// damage broke can log in again; every other reply may be damaged in one of
// the ways below, the choice and the bytes drawn from the seed alone, so a
// run that fails is repeated by its seed.
//
// A packed reply (type 72) is first opened here with liblzma, so damage to
// its fields or its archive reaches the bytes the client unpacks, and is
// packed again; the packing itself is damaged by the Stream, InnerTotal and
// OuterTotal kinds.
//
// One object per server; Apply runs on the server thread only (the hook of
// DataCentreServerOptions::damage), Count and Log from any thread.

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "tools/encoders/KSReplies.h"

struct CServerOptions;

enum class KSDamageKind {
    FieldFlip,       // one byte of the body changed
    FieldCut,        // the body cut short, the header telling the cut length
    NumberHuge,      // a four-byte field of the body set to 0x7FFFFFFF
    Stream,          // packed, one byte of the LZMA stream changed
    InnerTotal,      // packed, the inner total off by one
    OuterTotal,      // packed, the outer total below the two headers
    ArchiveCut,      // the reply's archive cut, its length and the total fitted to the cut
    ArchiveFlip,     // one byte of the reply's archive changed
    ArchiveHostile,  // the archive replaced by entries named "../", "/", "C:" and one of 20 MiB
    FrameUnsound,    // the header's total far beyond any frame: the stream cannot be followed
    CutAndClose,     // half the frame sent, then the connection closed
};
constexpr int kKSDamageKinds = 11;

// Name of a kind, as the command line and the log write it ("field-flip").
const char* KSDamageKindName(KSDamageKind kind);
// The kind of a name; false when there is none of that name.
bool KSDamageKindFromName(const std::string& name, KSDamageKind* kind);

struct KSDamageOptions {
    uint32_t seed = 1;
    // Replies passed sound before the first damaged one (the login's not
    // counted), so the client has good data to keep.
    uint32_t after = 0;
    // Replies damaged at most (0: no bound); later ones pass sound.
    uint32_t limit = 0;
    // Of the replies after the first `after`, one in `every` is damaged
    // (1: each).
    uint32_t every = 1;
    // The kinds drawn from; empty: all.
    std::vector<KSDamageKind> kinds;
    // Whether damage starts at once; when not, replies pass sound and
    // uncounted until Hold(false).
    bool held = false;
};

// The options of the command line: --damage SEED turns damage on;
// --damage-after N, --damage-every N, --damage-limit N, --damage-kinds
// NAME,NAME... and the flag --damage-held shape it. Returns false with *error for anything off, or
// for a shaping option without --damage; *on tells whether --damage was
// given.
bool ReadKSDamageOptions(const CServerOptions& given, KSDamageOptions* out, bool* on, std::string* error);
// The valued options and the flags ReadKSDamageOptions reads, for
// ParseServerOptions.
const std::vector<std::string>& KSDamageOptionNames();
const std::vector<std::string>& KSDamageFlagNames();

// One damaged reply, as the log keeps it.
struct KSDamageSeen {
    uint16_t type = 0;  // the message type of the reply (the inner one when packed)
    KSDamageKind kind = KSDamageKind::FieldFlip;
};

class CKSDamage {
public:
    explicit CKSDamage(KSDamageOptions options);

    // Takes the whole frames a session is about to send and damages those
    // the options pick, in place. Returns false when the connection is to
    // be closed once *frames is sent. Bytes after the last whole frame are
    // left alone. Server thread only.
    bool Apply(KSBytes* frames);

    // Replies damaged so far, in order. Any thread.
    std::vector<KSDamageSeen> Log() const;
    // Holds damage back (replies pass sound and uncounted) or lets it go
    // on. Any thread; the next Apply sees it.
    void Hold(bool held) { m_Held.store(held); }
    // Lets damage go on for the next damaged reply only, then holds it
    // again: a walk that lets go one damage at a time draws the same kinds
    // from the seed however many replies its program asks for meanwhile.
    // With a kind, that damage is the one named, not one drawn. Any
    // thread.
    void Once(int kind = -1)
    {
        m_Named.store(kind);
        m_Once.store(true);
        m_Held.store(false);
    }

private:
    // Damages one whole frame into *out; false to close after it.
    bool DamageFrame(const KSBytes& frame, uint16_t type, KSBytes* out);
    bool Pick(uint16_t type);

    KSDamageOptions m_Options;
    std::mt19937 m_Random;
    uint32_t m_Passed = 0;  // replies seen, the login's excepted; server thread only
    // Set by any thread, read by the server thread before each reply; no
    // other state rides on it.
    std::atomic<bool> m_Held;
    std::atomic<bool> m_Once{false};
    std::atomic<int> m_Named{-1};  // the kind Once named, or -1
    mutable std::mutex m_Guard;
    std::vector<KSDamageSeen> m_Log;  // guarded by m_Guard
};

// Carries out the damage commands of in, one a line, until it ends,
// answering each on out with one line: "hold" holds damage back ("held"),
// "go" lets it go on ("going"), "once" lets one damaged reply go ("once"),
// "once KIND" one damaged as KIND ("once", or "error no damage \"KIND\""
// for a name of no kind); anything else answers "error ...". Any thread;
// the answers may interleave with other lines printed to out, never cut
// into them.
void RunKSDamageCommands(std::istream& in, std::ostream& out, CKSDamage& damage);
