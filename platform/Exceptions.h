// The exception classes of the program. Every error that can reach a user is
// an exception carrying its user-readable (Japanese) message; nothing returns
// error codes.
#pragma once

#include <exception>
#include <string>

namespace quirla {

// Base of all our errors; the message is shown to the user as it stands.
class Exception : public std::exception {
public:
    explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }

private:
    std::string FMessage;
};

// A stream read that could not deliver the bytes asked for.
class EReadError : public Exception {
public:
    EReadError();
};

// A stream write that could not place all its bytes.
class EWriteError : public Exception {
public:
    EWriteError();
};

// An existing file could not be opened.
class EFOpenError : public Exception {
public:
    explicit EFOpenError(const std::string& FileName);
};

// A new file could not be created.
class EFCreateError : public Exception {
public:
    explicit EFCreateError(const std::string& FileName);
};

// An index outside a list.
class EListError : public Exception {
public:
    using Exception::Exception;
};

// An operation called with arguments that make it meaningless.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// Memory could not be obtained.
class EOutOfMemory : public Exception {
public:
    EOutOfMemory();
};

// A text that should have been a number was not.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

} // namespace quirla
