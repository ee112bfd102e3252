#pragma once

#include <QString>

#include <cstdint>
#include <utility>
#include <variant>

namespace Zovt::Platform {

// Platform: the system, the network or an archive said no, and the user reads the platform's own
// English text. Every other kind is a refusal the program expects, which the window words itself.
enum class ErrorKind
{
    Platform,
    UpdateRunning,     // another update holds the folder
    NameInTheWay,      // name: what is in the way
    FolderReplaced,    // the schedule folder is another one than at the press
    NoRoom,            // needed and available in bytes
    NoRoomForFiles,    // needed and available in files
    ExtractorTimedOut, // needed: the seconds it was given
};

// An error as the user will read it: the platform's own English text, or a refusal of a kind the
// window words, with its figures (the message then is only for logs and tests).
struct Error
{
    QString message;
    ErrorKind kind = ErrorKind::Platform;
    std::uint64_t needed = 0;
    std::uint64_t available = 0;
    QString name = {};

    bool isRefusal() const { return kind != ErrorKind::Platform; }
};

// Either a value or an Error; what the platform layers hand back instead of throwing.
template <typename T> class [[nodiscard]] Result
{
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }

    T &value() & { return std::get<T>(m_state); }
    const T &value() const & { return std::get<T>(m_state); }
    T &&value() && { return std::get<T>(std::move(m_state)); }
    const Error &error() const { return std::get<Error>(m_state); }

private:
    std::variant<T, Error> m_state;
};

template <> class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_ok(false) {}

    bool ok() const { return m_ok; }
    explicit operator bool() const { return ok(); }
    const Error &error() const { return m_error; }

private:
    Error m_error;
    bool m_ok = true;
};

} // namespace Zovt::Platform
