// One rotation run of the command line: the signals that stop it, what it
// shows while it works, and the decision whether it was written or stopped.
#pragma once

#include "Encryption.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace quirla::cli {

// The number of the signal (SIGINT, SIGTERM or SIGHUP) that asked the runs
// to stop; 0 while none did. Atomic rather than a volatile sig_atomic_t, since
// the runs of a batch read it from several threads; being lock-free, it may
// be set in a signal handler.
extern std::atomic<int> StopSignal;
static_assert(std::atomic<int>::is_always_lock_free);

// A stop signal asks every run to stop at its next progress point; a second
// signal of the same kind ends the program at once (each handler resets
// itself).
void CatchStopSignals();

// The exit code of a program stopped by StopSignal: 128 plus its number.
int StoppedExitCode();

// What a run shows while it works.
class TRunView {
public:
    virtual ~TRunView() = default;
    // The copy has reached Position percent.
    virtual void Progress(int32_t) {}
    // Every byte is written; the copy is being made durable and renamed.
    virtual void Committing() {}
    // The run ended: written (the copy is in place), or stopped or failed.
    virtual void Finished(bool /*Written*/) {}
};

// A one-line bar on stderr, redrawn in place. A run that did not write ends
// the line where it stopped.
class TProgressBar : public TRunView {
public:
    explicit TProgressBar(std::FILE* Out = stderr) : FOut(Out) {}
    void Progress(int32_t Position) override;
    void Committing() override;
    void Finished(bool Written) override;

private:
    void Draw(int32_t Position, const char* Note);
    std::FILE* FOut;
    int32_t FPosition = -1; // -1 while nothing is drawn
};

struct TRotateRequest {
    std::string Input;
    std::string Output;
    std::string Direction = "right"; // right, left or 180
    std::string Pages;               // N or FROM-TO; empty for all pages
    // --turn and --set options, "ANGLE[:PAGES]" (see PageList.h); when
    // there are any, they make the plan instead of Direction and Pages.
    std::vector<std::string> Turns;
    std::vector<std::string> Sets;
    bool Modern = false; // the modern reader (TLoadOptions)
    // The append-only copy (TRunRequest::Incremental); a signed source gets
    // it anyway.
    bool Incremental = false;
    // Writes a source whose certification forbids turning pages, breaking
    // that certification, instead of refusing it.
    bool BreakCertification = false;

    // Modern mode: the password of an encrypted file (--password-file).
    std::optional<TSecret> Password = std::nullopt;
};

// The lines said when a signed source was written append-only without
// --incremental, and when a certification was broken; each begins with
// FileName.
std::string SignedNotice(const std::string& FileName);
std::string CertificationNotice(const std::string& FileName, int32_t P);

// The first line of FileName ("-": standard input) without its line end:
// the password given with --password-file. Read byte by byte with no
// buffer of the C library in between, so that the bytes after the line
// stay unread and no copy of the password is left behind. Raises when the
// file cannot be read or the line is longer than a password can be.
TSecret ReadPasswordFile(const std::string& FileName);

// A message of a run that needed a password, with how to give it.
std::string PasswordHint(const std::string& Message);

// The one line said when the modern reader rebuilt the object table of
// FileName from the file itself.
std::string RebuiltNotice(const std::string& FileName);

// Writes the rotated copy of Request.Input to Request.Output. Returns true
// once the copy has replaced Output, false when StopSignal stopped the run
// before that (nothing is left then); a stop that comes after the rename is
// too late to undo it and is not counted. Refusals and failures raise, and
// leave nothing either.
bool RotateFile(const TRotateRequest& Request, TRunView& View);

} // namespace quirla::cli
