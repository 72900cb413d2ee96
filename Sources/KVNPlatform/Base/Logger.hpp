#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace kvn {

// A logger of one category of the application's log subsystem, written to GLib's structured log
// (journald on a desktop). The log domain is the subsystem; the category travels in the field
// "KVN_CATEGORY". Messages often begin with the component's name and follow the interface
// language: the layers above the localization write Japanese texts looked up for the display
// language, as the interface's own texts are; this layer, below the localization, writes English.
//
// journald keeps no private marking of values, so callers never pass a query, a user name or a
// password; URLs go through LogPrivacy::url first, and other private values (error texts, paths,
// host names) through LogPrivacy::value.
class Logger {
 public:
  enum class Level { debug, info, notice, error, fault };

  static constexpr const char* subsystem = "com.tavimoro.Kavenna";

  // The three shared loggers, created on first use and kept for the life of the process.
  static const Logger& capture();
  static const Logger& schedule();
  static const Logger& store();

  explicit Logger(std::string category) : category_(std::move(category)) {}

  const std::string& category() const { return category_; }

  void log(Level level, std::string_view message) const;
  void debug(std::string_view message) const { log(Level::debug, message); }
  void info(std::string_view message) const { log(Level::info, message); }
  void notice(std::string_view message) const { log(Level::notice, message); }
  void error(std::string_view message) const { log(Level::error, message); }
  void fault(std::string_view message) const { log(Level::fault, message); }

  // True when debug messages of this program are shown (G_MESSAGES_DEBUG holds "all" or the
  // subsystem). Log privacy widens what a URL shows only then.
  static bool debugEnabled();

  // Tests observe log lines through this sink; every line still goes to GLib as well.
  using Sink = std::function<void(Level, const std::string& category, const std::string& message)>;
  static void setTestSink(Sink sink);

 private:
  std::string category_;
};

namespace LogPrivacy {

// The form of a URL that may stand in a log line: scheme and host ("https://example.com") by
// default; scheme, host, explicit port and path when debug logging is on. Never a user name,
// password, query or fragment. Text that is not a URL with a host gives "(URL)".
std::string url(std::string_view url);

// The same choice with the debug switch given, for tests.
std::string url(std::string_view url, bool debug);

// A value that may name the user's files, hosts or data (an error's description, a path, a
// host name): "<private>" by default, the value itself only while debug logging is on.
std::string value(std::string_view value);
std::string value(std::string_view value, bool debug);

}  // namespace LogPrivacy

}  // namespace kvn
