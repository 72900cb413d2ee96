#include "KavennaApp/Browse/BrowseScrollBridgeBoundary.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace kvn::BrowseScrollBridgeBoundary {

namespace {

// A finite number of the value; none for anything else (absent, a text, a Boolean, NaN or an
// infinity).
std::optional<double> finiteNumber(const nlohmann::json* value) {
  if (!value || !value->is_number()) return std::nullopt;
  const double number = value->get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

const nlohmann::json* entry(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

const std::string& source() {
  // The script reads every value defensively: pages replace or break the properties it reads.
  static const std::string text = fmt::format(
      "(function(){{'use strict';\n"
      "  var pending=false;var upper={};\n"
      "  function bounded(value){{return (typeof value==='number'&&isFinite(value))?"
      "Math.min(Math.max(value,0),upper):0;}}\n"
      "  function post(){{\n"
      "    pending=false;\n"
      "    try{{\n"
      "      var root=document.documentElement;var body=document.body;\n"
      "      var inner=bounded(window.innerHeight||(root?root.clientHeight:0)||0);\n"
      "      var height=bounded(Math.max(root?(root.scrollHeight||0):0,"
      "body?(body.scrollHeight||0):0));\n"
      "      var maximum=bounded(height-inner);\n"
      "      var offset=window.pageYOffset;\n"
      "      if(typeof offset!=='number'){{offset=window.scrollY;}}\n"
      "      if(typeof offset!=='number'){{offset=root?root.scrollTop:0;}}\n"
      "      var y=Math.min(bounded(offset),maximum);\n"
      "      var fraction=maximum>0?Math.min(Math.max(y/maximum,0),1):0;\n"
      "      window.webkit.messageHandlers.{}.postMessage({{y:y,max:maximum,fraction:fraction}});\n"
      "    }}catch(e){{}}\n"
      "  }}\n"
      "  window.addEventListener('scroll',function(){{\n"
      "    if(pending){{return;}}\n"
      "    pending=true;\n"
      "    window.requestAnimationFrame(post);\n"
      "  }},{{passive:true}});\n"
      "  window.addEventListener('load',post);\n"
      "  setTimeout(post,500);\n"
      "}})();\n",
      static_cast<long long>(maximumOffset), messageHandlerName);
  return text;
}

std::optional<BrowseScrollMetrics> metrics(const WebKitScriptResult& body) {
  if (!body || !body->is_object()) return std::nullopt;
  const auto y = finiteNumber(entry(*body, "y"));
  const auto max = finiteNumber(entry(*body, "max"));
  if (!y || !max) return std::nullopt;
  const double maximum = std::clamp(*max, 0.0, maximumOffset);
  const double offset = std::min(std::clamp(*y, 0.0, maximumOffset), maximum);
  const double fraction = maximum > 0 ? std::clamp(offset / maximum, 0.0, 1.0) : 0.0;
  return BrowseScrollMetrics{.offset = offset, .maximumOffset = maximum, .fraction = fraction};
}

}  // namespace kvn::BrowseScrollBridgeBoundary
