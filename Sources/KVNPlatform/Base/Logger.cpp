#include "KVNPlatform/Base/Logger.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <glib.h>

#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn {

namespace {

std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

Logger::Sink& sink() {
  static Logger::Sink shared;
  return shared;
}

GLogLevelFlags glibLevel(Logger::Level level) {
  switch (level) {
    case Logger::Level::debug: return G_LOG_LEVEL_DEBUG;
    case Logger::Level::info: return G_LOG_LEVEL_INFO;
    case Logger::Level::notice: return G_LOG_LEVEL_MESSAGE;
    // A fault is logged as critical, not as GLib's fatal "error" level, which aborts the process.
    case Logger::Level::error: return G_LOG_LEVEL_WARNING;
    case Logger::Level::fault: return G_LOG_LEVEL_CRITICAL;
  }
  return G_LOG_LEVEL_MESSAGE;
}

}  // namespace

const Logger& Logger::capture() {
  static const Logger shared("capture");
  return shared;
}

const Logger& Logger::schedule() {
  static const Logger shared("schedule");
  return shared;
}

const Logger& Logger::store() {
  static const Logger shared("store");
  return shared;
}

void Logger::log(Level level, std::string_view message) const {
  {
    std::lock_guard lock(sinkMutex());
    if (sink()) sink()(level, category_, std::string(message));
  }
  const std::string text(message);
  const GLogField fields[] = {
      {"GLIB_DOMAIN", subsystem, -1},
      {"MESSAGE", text.c_str(), -1},
      {"KVN_CATEGORY", category_.c_str(), -1},
  };
  g_log_structured_array(glibLevel(level), fields, G_N_ELEMENTS(fields));
}

bool Logger::debugEnabled() {
  const char* value = std::getenv("G_MESSAGES_DEBUG");
  if (!value) return false;
  std::string_view list(value);
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find_first_of(" ,", start);
    if (end == std::string_view::npos) end = list.size();
    auto word = list.substr(start, end - start);
    if (word == "all" || word == subsystem) return true;
    start = end + 1;
  }
  return false;
}

void Logger::setTestSink(Sink newSink) {
  std::lock_guard lock(sinkMutex());
  sink() = std::move(newSink);
}

namespace LogPrivacy {

std::string url(std::string_view text, bool debug) {
  const std::string owned(text);
  const GUriPtr parsed(g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!parsed) return "(URL)";
  GUri* uri = parsed.get();
  const char* host = g_uri_get_host(uri);
  if (!host || !*host) return "(URL)";
  // An IPv6 literal keeps its brackets, so that a port after it stays readable.
  const bool ipv6 = std::strchr(host, ':') != nullptr;
  std::string result = std::string(g_uri_get_scheme(uri)) + "://" + (ipv6 ? "[" : "") + host +
                       (ipv6 ? "]" : "");
  if (debug) {
    if (int port = g_uri_get_port(uri); port >= 0) result += fmt::format(":{}", port);
    result += g_uri_get_path(uri);
  }
  return result;
}

std::string url(std::string_view text) { return url(text, Logger::debugEnabled()); }

std::string value(std::string_view text, bool debug) {
  return debug ? std::string(text) : std::string("<private>");
}

std::string value(std::string_view text) { return value(text, Logger::debugEnabled()); }

}  // namespace LogPrivacy

}  // namespace kvn
