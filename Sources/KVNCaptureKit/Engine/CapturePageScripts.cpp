#include "KVNCaptureKit/Engine/CapturePageScripts.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "KVNCore/Text/BodyTextTruncator.hpp"
#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"

namespace kvn::CapturePageScripts {

namespace {

// The viewport's size: the window's inner size, or the root element's client size when 0.
constexpr const char* viewportSize =
    "var kvnVW=window.innerWidth||document.documentElement.clientWidth||0;"
    "var kvnVH=window.innerHeight||document.documentElement.clientHeight||0;";

// Whether an element is shown and intersects the viewport.
constexpr const char* visibleFunction =
    "function kvnVisible(el){var cs=getComputedStyle(el);"
    "if(cs.display==='none'||cs.visibility==='hidden')return false;"
    "var r=el.getBoundingClientRect();if(!(r.width>0&&r.height>0))return false;"
    "return r.bottom>0&&r.top<kvnVH&&r.right>0&&r.left<kvnVW;}";

// Hides an element and records its earlier inline visibility; false when already recorded.
constexpr const char* hideFunction =
    "function kvnHide(el){var list=window.__kvnHiddenElements||(window.__kvnHiddenElements=[]);"
    "for(var i=0;i<list.length;i++){if(list[i].element===el)return false;}"
    "list.push({element:el,value:el.style.getPropertyValue('visibility'),"
    "priority:el.style.getPropertyPriority('visibility')});"
    "el.style.setProperty('visibility','hidden','important');return true;}";

// The body of the hidden restore, leaving the number of entries in kvnCount.
constexpr const char* restoreHiddenBody =
    "var kvnList=window.__kvnHiddenElements||[];var kvnCount=kvnList.length;"
    "for(var i=kvnList.length-1;i>=0;i--){var e=kvnList[i];if(!e||!e.element)continue;"
    "if(e.value){e.element.style.setProperty('visibility',e.value,e.priority||'');}"
    "else{e.element.style.removeProperty('visibility');}}"
    "delete window.__kvnHiddenElements;";

bool isProbeID(const std::string& id) {
  constexpr std::string_view prefix = "kvn-";
  if (id.size() <= prefix.size() || !id.starts_with(prefix)) return false;
  return std::all_of(id.begin() + prefix.size(), id.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::int64_t> maxUTF8Bytes(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::int64_t>, 13> limits{{
      {"bodyText", bodyTextMaxUTF8Bytes},
      {"title", titleMaxUTF8Bytes},
      {"ogTitle", titleMaxUTF8Bytes},
      {"twitterTitle", titleMaxUTF8Bytes},
      {"description", metadataMaxUTF8Bytes},
      {"ogDescription", metadataMaxUTF8Bytes},
      {"twitterDescription", metadataMaxUTF8Bytes},
      {"ogType", metadataMaxUTF8Bytes},
      {"twitterCard", metadataMaxUTF8Bytes},
      {"ogImage", resourceURLMaxUTF8Bytes},
      {"ogUrl", resourceURLMaxUTF8Bytes},
      {"twitterImage", resourceURLMaxUTF8Bytes},
      {"favicon", resourceURLMaxUTF8Bytes},
  }};
  for (const auto& [name, limit] : limits) {
    if (name == key) return limit;
  }
  return std::nullopt;
}

const std::string captureStyle =
    "(function(){try{if(document.getElementById('kvn-cap-style'))return 1;"
    "var s=document.createElement('style');s.id='kvn-cap-style';"
    "s.textContent='html{scroll-behavior:auto !important;scrollbar-width:none !important;}"
    "html::-webkit-scrollbar,body::-webkit-scrollbar,::-webkit-scrollbar{width:0 !important;"
    "height:0 !important;background:transparent !important;}';"
    "(document.head||document.documentElement).appendChild(s);}catch(e){}return 1;})()";

const std::string captureStyleRemoval =
    "(function(){try{var s=document.getElementById('kvn-cap-style');"
    "if(s&&s.parentNode)s.parentNode.removeChild(s);}catch(e){}return 1;})()";

// The animations a capture holds still, kept in the capture content world between the scripts
// that hold them and the one that lets them go: [animation, its current time when held].
const std::string animationOff =
    "(function(){try{if(!document.getElementById('kvn-cap-anim')){"
    "var s=document.createElement('style');s.id='kvn-cap-anim';"
    "s.textContent='*,*::before,*::after{animation-duration:0.001s !important;"
    "animation-delay:0s !important;transition-duration:0.001s !important;"
    "transition-delay:0s !important;}';"
    "(document.head||document.documentElement).appendChild(s);}}catch(e){}"
    // What started before the style keeps its own timing: a finite animation or transition is
    // taken to its end now, an endless one is held at its first frame.
    "try{var held=window.__kvnHeldAnimations||(window.__kvnHeldAnimations=[]);"
    "var list=document.getAnimations?document.getAnimations():[];"
    "for(var i=0;i<list.length;i++){var a=list[i];try{if(a.playState!=='running')continue;"
    "var t=a.effect&&a.effect.getComputedTiming?a.effect.getComputedTiming():null;"
    "if(t&&t.endTime===Infinity){held.push([a,a.currentTime]);a.pause();a.currentTime=0;}"
    "else{a.finish();}}catch(e){}}}catch(e){}return 1;})()";

const std::string animationRestore =
    "(function(){var n=0;try{var s=document.getElementById('kvn-cap-anim');"
    "if(s&&s.parentNode)s.parentNode.removeChild(s);}catch(e){}"
    // Animations the style had cut short would run on at their own length: they stay ended.
    "try{var list=document.getAnimations?document.getAnimations():[];"
    "for(var i=0;i<list.length;i++){var a=list[i];try{if(a.playState!=='running')continue;"
    "var t=a.effect&&a.effect.getComputedTiming?a.effect.getComputedTiming():null;"
    "if(t&&t.endTime!==Infinity)a.finish();}catch(e){}}}catch(e){}"
    "try{var held=window.__kvnHeldAnimations||[];window.__kvnHeldAnimations=[];"
    "for(var j=held.length-1;j>=0;j--){try{held[j][0].currentTime=held[j][1];held[j][0].play();"
    "n++;}catch(e){}}}catch(e){}return n;})()";

const std::string lazyToEager =
    "(function(){var imgs=document.images;for(var i=0;i<imgs.length;i++){var img=imgs[i];"
    "if((img.getAttribute('loading')||'').toLowerCase()==='lazy')img.setAttribute('loading','eager');"
    "if(img.hasAttribute('data-src')&&!img.hasAttribute('src'))"
    "img.setAttribute('src',img.getAttribute('data-src'));"
    "if(img.hasAttribute('data-srcset')&&!img.hasAttribute('srcset'))"
    "img.setAttribute('srcset',img.getAttribute('data-srcset'));}"
    "return imgs.length;})()";

const std::string opacityFix =
    "(function(){try{var n=0;var all=document.body?document.body.getElementsByTagName('*'):[];"
    "for(var i=0;i<all.length;i++){var el=all[i];var cs=getComputedStyle(el);"
    "if(cs.display==='none'||cs.visibility==='hidden')continue;"
    "var o=parseFloat(cs.opacity);if(!(o<0.99))continue;var t=cs.transform;"
    "el.style.setProperty('opacity','1','important');"
    "el.style.setProperty('transition','none','important');"
    "if(t&&t!=='none')el.style.setProperty('transform','none','important');n++;}"
    "return n;}catch(e){return -1;}})()";

// The metadata script: a fixed head, the four byte limits and a fixed body.
const std::string metadata =
    std::string("(function(limitBody,limitTitle,limitMeta,limitURL){") +
    // Cuts a text to n UTF-16 units, then to the code points that fit in n UTF-8 bytes.
    "function cut(t,n){if(t===null||t===undefined)return null;t=String(t);"
    "if(t.length>n)t=t.substring(0,n);var bytes=0;var i=0;"
    "while(i<t.length){var c=t.charCodeAt(i);var cp=c;var units=1;"
    "if(c>=0xD800&&c<=0xDBFF&&i+1<t.length){var d=t.charCodeAt(i+1);"
    "if(d>=0xDC00&&d<=0xDFFF){cp=0x10000+((c-0xD800)*1024)+(d-0xDC00);units=2;}}"
    "var b=cp<=0x7F?1:(cp<=0x7FF?2:(cp<=0xFFFF?3:4));"
    "if(bytes+b>n)return t.substring(0,i);bytes+=b;i+=units;}return t;}"
    "function meta(attr,value){var list=document.getElementsByTagName('meta');"
    "for(var i=0;i<list.length;i++){if(list[i].getAttribute(attr)===value){"
    "var c=list[i].getAttribute('content');return c?c:null;}}return null;}"
    "function twitter(value){var v=meta('name',value);return v!==null?v:meta('property',value);}"
    "function favicon(){var links=document.getElementsByTagName('link');"
    "for(var i=0;i<links.length;i++){var rel=(links[i].getAttribute('rel')||'').toLowerCase()"
    ".split(/\\s+/);if(rel.indexOf('icon')>=0)return links[i].href||null;}return null;}"
    "function bodyText(){var body=document.body;if(!body)return '';var full=body.innerText||'';"
    "var main=document.querySelector('main,[role=\"main\"],article');"
    "if(main){var mt=main.innerText||'';if(mt.length>=Math.max(200,0.3*full.length))return mt;}"
    "var chrome=document.querySelectorAll('header,footer,nav,aside,[role=\"banner\"],"
    "[role=\"navigation\"],[role=\"complementary\"],[role=\"contentinfo\"]');var saved=[];"
    "var stripped='';try{for(var i=0;i<chrome.length;i++){var el=chrome[i];"
    "saved.push([el,el.style.getPropertyValue('display'),el.style.getPropertyPriority('display')]);"
    "el.style.setProperty('display','none');}stripped=body.innerText||'';}finally{"
    "for(var j=saved.length-1;j>=0;j--){var s=saved[j];"
    "if(s[1])s[0].style.setProperty('display',s[1],s[2]);else s[0].style.removeProperty('display');}}"
    "if(stripped&&stripped.length>=Math.min(200,0.25*full.length))return stripped;return full;}"
    "return {bodyText:cut(bodyText(),limitBody),title:cut(document.title||'',limitTitle),"
    "description:cut(meta('name','description'),limitMeta),"
    "ogTitle:cut(meta('property','og:title'),limitTitle),"
    "ogDescription:cut(meta('property','og:description'),limitMeta),"
    "ogImage:cut(meta('property','og:image'),limitURL),"
    "ogType:cut(meta('property','og:type'),limitMeta),"
    "ogUrl:cut(meta('property','og:url'),limitURL),"
    "twitterCard:cut(twitter('twitter:card'),limitMeta),"
    "twitterTitle:cut(twitter('twitter:title'),limitTitle),"
    "twitterDescription:cut(twitter('twitter:description'),limitMeta),"
    "twitterImage:cut(twitter('twitter:image'),limitURL),"
    "favicon:cut(favicon(),limitURL)};})(" +
    std::to_string(bodyTextMaxUTF8Bytes) + "," + std::to_string(titleMaxUTF8Bytes) + "," +
    std::to_string(metadataMaxUTF8Bytes) + "," + std::to_string(resourceURLMaxUTF8Bytes) + ")";

std::optional<std::string> boundedTitle(const std::optional<std::string>& title) {
  if (!title) return std::nullopt;
  const std::string_view trimmed = UnicodeWhitespace::trimmingWhitespaceAndNewlines(*title);
  if (trimmed.empty()) return std::nullopt;
  return BodyTextTruncator::truncate(trimmed, static_cast<std::size_t>(titleMaxUTF8Bytes));
}

const std::string pageHeight =
    "Math.max(document.body.scrollHeight, document.documentElement.scrollHeight)";

const std::string scrollPosition = "Math.round(window.pageYOffset || window.scrollY || 0)";

std::string scrollTo(std::int64_t y) { return "window.scrollTo(0, " + std::to_string(y) + ");"; }

// The request is an object of its own, so that the frames of an earlier request mark only theirs.
const std::string nextFramesRequest =
    "(function(){try{if(document.visibilityState==='hidden'){window.kvnNextFrames=null;return false;}"
    "var request={drawn:false};window.kvnNextFrames=request;"
    "requestAnimationFrame(function(){requestAnimationFrame(function(){request.drawn=true;});});"
    "return true;}catch(e){window.kvnNextFrames=null;return false;}})()";

const std::string nextFramesDrawn =
    "(function(){var request=window.kvnNextFrames;return !request||request.drawn===true;})()";

const std::string scrollState =
    "(function(){try{var d=document,b=d.body,r=d.documentElement;"
    "var total=Math.max(b?b.scrollHeight:0,r?r.scrollHeight:0);"
    "var viewport=window.innerHeight||(r?r.clientHeight:0)||0;"
    "var y=Math.max(0,Math.round(window.pageYOffset||window.scrollY||0));"
    "return {y:y,maxY:Math.max(0,Math.round(total-viewport))};}catch(e){return null;}})()";

const std::string allImagesComplete =
    "Array.from(document.images).every(function(img){var s=img.currentSrc||img.src;"
    "return !s?true:img.complete;})";

const std::string visibleImagesComplete =
    std::string("(function(){") + viewportSize +
    "return Array.from(document.images).every(function(img){var s=img.currentSrc||img.src;"
    "if(!s)return true;var r=img.getBoundingClientRect();"
    "if(!(r.width>0&&r.height>0))return true;"
    "if(r.bottom<-80||r.top>kvnVH+80||r.right<-80||r.left>kvnVW+80)return true;"
    "return img.complete;});})()";

std::string viewportProbe(bool first) {
  return std::string("(function(first){try{") + viewportSize +
         "var maxArea=0.40*kvnVW*kvnVH;var out=[];"
         "function sample(id,el){if(!el||!el.isConnected)return false;var cs=getComputedStyle(el);"
         "if(cs.display==='none'||cs.visibility==='hidden')return false;"
         "var r=el.getBoundingClientRect();if(!(r.width>=24&&r.height>=24))return false;"
         "if(!(r.bottom>0&&r.top<kvnVH&&r.right>0&&r.left<kvnVW))return false;"
         "if(r.width*r.height>maxArea)return false;"
         "out.push({id:id,x:Math.max(0,r.left),y:Math.max(0,r.top),width:r.width,"
         "height:r.height,viewportWidth:kvnVW,viewportHeight:kvnVH});return true;}"
         "if(first){var used={};var marked=document.querySelectorAll('[data-kvn-probe-id]');"
         "for(var i=0;i<marked.length;i++)used[marked[i].getAttribute('data-kvn-probe-id')]=true;"
         "var entries=[];var n=0;"
         "var all=document.body?document.body.getElementsByTagName('*'):[];"
         "for(var j=0;j<all.length&&out.length<2048;j++){var el=all[j];"
         "if(el.hasAttribute('data-kvn-probe-id'))continue;var id;"
         "do{n++;id='kvn-'+n;}while(used[id]);"
         "if(sample(id,el))entries.push({id:id,element:el});}"
         "window.__kvnViewportProbeElements=entries;}"
         "else{var kept=window.__kvnViewportProbeElements||[];"
         "for(var k=0;k<kept.length&&out.length<2048;k++)sample(kept[k].id,kept[k].element);}"
         "return out;}catch(e){return [];}})(" +
         (first ? "true" : "false") + ")";
}

std::string markViewportFollowers(const std::vector<std::string>& ids) {
  JSON kept = JSON::array();
  for (const auto& id : ids) {
    if (isProbeID(id)) kept.push_back(id);
  }
  std::string list;
  try {
    list = kept.dump();
  } catch (const JSON::exception&) {
    list = "[]";
  }
  return "(function(ids){try{var wanted={};for(var i=0;i<ids.length;i++)wanted[ids[i]]=true;"
         "var list=window.__kvnViewportProbeElements||[];var n=0;"
         "for(var j=0;j<list.length;j++){var e=list[j];"
         "if(!e||!e.element||!e.element.isConnected||!wanted[e.id])continue;"
         "if(!e.owned){e.previousProbeID=e.element.getAttribute('data-kvn-probe-id');"
         "e.previousOwned=e.element.getAttribute('data-kvn-probe-owned');"
         "e.previousFollower=e.element.getAttribute('data-kvn-viewport-follower');e.owned=true;}"
         "e.element.setAttribute('data-kvn-probe-id',e.id);"
         "e.element.setAttribute('data-kvn-probe-owned','1');"
         "e.element.setAttribute('data-kvn-viewport-follower','1');n++;}"
         "return n;}catch(x){return -1;}})(" +
         list + ")";
}

std::string hideSupplementalFixed(std::int64_t overlapTopPt, std::int64_t overlapBottomPt) {
  return std::string("(function(topBand,bottomBand){try{") + viewportSize + visibleFunction +
         hideFunction +
         "var n=0;var all=document.body?document.body.getElementsByTagName('*'):[];"
         "for(var i=0;i<all.length;i++){var el=all[i];"
         "if(getComputedStyle(el).position!=='fixed'&&!el.hasAttribute('data-kvn-viewport-follower'))"
         "continue;if(!kvnVisible(el))continue;var r=el.getBoundingClientRect();"
         "if(topBand>0&&r.top>=0&&r.bottom<=topBand)continue;"
         "if(bottomBand>0&&r.top>=kvnVH-bottomBand&&r.bottom<=kvnVH)continue;"
         "if(kvnHide(el))n++;}return n;}catch(e){return -1;}})(" +
         std::to_string(std::max<std::int64_t>(0, overlapTopPt)) + "," +
         std::to_string(std::max<std::int64_t>(0, overlapBottomPt)) + ")";
}

const std::string bottomHalfHider =
    std::string("(function(){try{") + viewportSize + visibleFunction + hideFunction +
    "var n=0;var all=document.body?document.body.getElementsByTagName('*'):[];"
    "for(var i=0;i<all.length;i++){var el=all[i];"
    "if(getComputedStyle(el).position!=='fixed'||el.hasAttribute('data-kvn-viewport-follower'))"
    "continue;if(!kvnVisible(el))continue;"
    "if(el.getBoundingClientRect().top>=0.5*kvnVH&&kvnHide(el))n++;}"
    "return n;}catch(e){return -1;}})()";

const std::string hiddenRestore =
    std::string("(function(){try{") + restoreHiddenBody + "return kvnCount;}catch(e){return -1;}})()";

const std::string fullRestore =
    std::string("(function(){try{") + restoreHiddenBody +
    "var style=document.getElementById('kvn-fixed-sticky-hide-style');"
    "if(style&&style.parentNode)style.parentNode.removeChild(style);"
    "function put(el,name,value){if(value===null||value===undefined)el.removeAttribute(name);"
    "else el.setAttribute(name,value);}"
    "var probes=window.__kvnViewportProbeElements||[];"
    "for(var j=probes.length-1;j>=0;j--){var p=probes[j];if(!p||!p.owned||!p.element)continue;"
    "put(p.element,'data-kvn-viewport-follower',p.previousFollower);"
    "put(p.element,'data-kvn-probe-id',p.previousProbeID);"
    "put(p.element,'data-kvn-probe-owned',p.previousOwned);}"
    "delete window.__kvnViewportProbeElements;return kvnCount;}catch(e){return -1;}})()";

std::string hiddenRestoreThenScrollTo(std::int64_t y) {
  return "(function(){" + hiddenRestore + ";" + scrollTo(y) + "})()";
}

std::string fullRestoreThenScrollTo(std::int64_t y) {
  return "(function(){" + fullRestore + ";" + scrollTo(y) + "})()";
}

const std::string lazyToEagerThenPageHeight =
    "(function(){try{" + lazyToEager + ";}catch(e){}return " + pageHeight + ";})()";

std::string whenTrue(const std::string& check, const std::string& then) {
  return "(function(){var kvnResult=(" + check + ");if(kvnResult===true){try{" + then +
         ";}catch(e){}}return kvnResult;})()";
}

std::string tileState(bool checkImages, const std::string& hider) {
  std::string script = "(function(){var kvnTile={state:" + scrollState + "};";
  if (checkImages) {
    // The image check does not catch its own exceptions; one counts as "not complete yet".
    script += "try{kvnTile.images=(" + visibleImagesComplete +
              ")===true;}catch(e){kvnTile.images=false;}";
  }
  if (!hider.empty()) {
    script += std::string(checkImages ? "if(kvnTile.images){" : "{") + hider +
              ";kvnTile.hid=true;}";
  }
  return script + "return kvnTile;})()";
}

}  // namespace kvn::CapturePageScripts
