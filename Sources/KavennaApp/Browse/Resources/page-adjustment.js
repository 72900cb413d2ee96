// The page adjustment eraser. Injected at document end into the main frame of every browse
// pane, in its own script world: the page shares the document with it but cannot reach its
// state or its interface, window.__kvnPageAdjustment. While the pane is in adjustment mode the
// element under the pointer is outlined, a badge follows the pointer instead of the cursor, and
// a primary click hides the element and records where it was. Only the user's own events
// (isTrusted) are acted on, so a page cannot hide its elements or end the mode by dispatching
// events of its own. Every change is reported to the window as {active, count}.
(function () {
  'use strict';
  if (window.__kvnPageAdjustment) { return; }

  var STYLE_ID = 'kvn-page-adjustment-style';
  var CURSOR_ID = 'kvn-page-adjustment-cursor';
  var HIDDEN_ATTRIBUTE = 'data-kvn-adjust-hidden';
  var HOVER_CLASS = 'kvn-adjust-hover';
  var ACTIVE_CLASS = 'kvn-adjust-active';
  var EXCLUDED_TAGS = { HTML: 1, BODY: 1, HEAD: 1, SCRIPT: 1, STYLE: 1, LINK: 1, META: 1 };
  var EMBEDDED_SELECTOR = 'iframe,embed,object';

  var active = false;
  var hovered = null;
  var history = [];
  // Embedded frame → its inline pointer-events before the script overrode it.
  var blockedEmbedded = new Map();
  var embeddedObserver = null;

  function installDocumentObjects() {
    var root = document.documentElement;
    if (!root) { return; }
    if (!document.getElementById(STYLE_ID)) {
      var style = document.createElement('style');
      style.id = STYLE_ID;
      style.textContent =
        '.kvn-adjust-hover{outline:3px solid #0a84ff !important;outline-offset:-3px !important;}' +
        '[data-kvn-adjust-hidden]{visibility:hidden !important;opacity:0 !important;' +
        'pointer-events:none !important;}' +
        '[data-kvn-adjust-hidden] *{pointer-events:none !important;}' +
        'html.kvn-adjust-active,html.kvn-adjust-active *{cursor:none !important;}' +
        'html.kvn-adjust-active iframe,html.kvn-adjust-active embed,' +
        'html.kvn-adjust-active object{pointer-events:none !important;}' +
        '#kvn-page-adjustment-cursor{position:fixed !important;left:0 !important;top:0 !important;' +
        'width:28px !important;height:28px !important;display:none;pointer-events:none !important;' +
        'z-index:2147483647 !important;background-repeat:no-repeat !important;' +
        'background-position:center !important;background-size:28px 28px !important;' +
        'background-image:__KVN_HIDE_CURSOR_IMAGE__ !important;' +
        'transform:translate3d(-100px,-100px,0);}';
      (document.head || root).appendChild(style);
    }
    if (!document.getElementById(CURSOR_ID)) {
      var cursor = document.createElement('div');
      cursor.id = CURSOR_ID;
      cursor.setAttribute('aria-hidden', 'true');
      root.appendChild(cursor);
    }
  }

  function cursorElement() { return document.getElementById(CURSOR_ID); }

  function isElement(value) { return !!value && value.nodeType === 1; }

  function inDocument(element) {
    return isElement(element) && element.isConnected !== false &&
      !!document.documentElement && document.documentElement.contains(element);
  }

  // Entries whose element the page removed, or whose mark it removed, stop counting and are
  // never restored.
  function prune() {
    history = history.filter(function (entry) {
      return inDocument(entry.element) && entry.element.hasAttribute(HIDDEN_ATTRIBUTE);
    });
  }

  function postState() {
    prune();
    try {
      window.webkit.messageHandlers.kvnAdjustment.postMessage({ active: active, count: history.length });
    } catch (e) { }
  }

  function isInHistory(element) {
    for (var i = 0; i < history.length; i++) {
      if (history[i].element === element) { return true; }
    }
    return false;
  }

  function isEligible(element) {
    if (!isElement(element)) { return false; }
    if (EXCLUDED_TAGS[String(element.tagName).toUpperCase()]) { return false; }
    if (element.id === STYLE_ID || element.id === CURSOR_ID) { return false; }
    return !isInHistory(element);
  }

  function computedPosition(element) {
    try { return window.getComputedStyle(element).position; } catch (e) { return ''; }
  }

  function finite(value) { return typeof value === 'number' && isFinite(value); }

  function embeddedFrameUnder(event) {
    var frames = document.querySelectorAll(EMBEDDED_SELECTOR);
    var target = event.target;
    var root = document.documentElement;
    var body = document.body;
    for (var i = frames.length - 1; i >= 0; i--) {
      var frame = frames[i];
      if (!inDocument(frame)) { continue; }
      var rect = frame.getBoundingClientRect();
      if (!(rect.width >= 1) || !(rect.height >= 1)) { continue; }
      if (event.clientX < rect.left || event.clientX > rect.right ||
          event.clientY < rect.top || event.clientY > rect.bottom) { continue; }
      if (target === frame || target === root || target === body ||
          (isElement(target) && target.contains(frame))) {
        return frame;
      }
    }
    return null;
  }

  function targetOf(event) {
    var target = event.target;
    if (!isElement(target) || !finite(event.clientX) || !finite(event.clientY)) { return target; }
    var frame = embeddedFrameUnder(event);
    if (frame) { return frame; }
    // Floating bars take events on their texts and links; hiding only such a child would leave
    // the bar, so the nearest fixed or sticky ancestor is taken instead.
    var root = document.documentElement;
    var body = document.body;
    for (var node = target; isElement(node) && node !== body && node !== root; node = node.parentElement) {
      var position = computedPosition(node);
      if (position === 'fixed' || position === 'sticky') { return node; }
    }
    return target;
  }

  function rounded(value) { return Math.round(value * 100) / 100; }

  function regionOf(element) {
    var rect = element.getBoundingClientRect();
    if (!finite(rect.left) || !finite(rect.top) || !finite(rect.width) || !finite(rect.height) ||
        rect.width < 1 || rect.height < 1) { return null; }
    var root = document.documentElement;
    var body = document.body;
    var scrollX = 0;
    var scrollY = 0;
    if (computedPosition(element) !== 'fixed') {
      scrollX = window.scrollX || (root ? root.scrollLeft : 0) || 0;
      scrollY = window.scrollY || (root ? root.scrollTop : 0) || 0;
    }
    var pageWidth = Math.max(window.innerWidth || 0, root ? root.scrollWidth || 0 : 0,
      body ? body.scrollWidth || 0 : 0);
    var pageHeight = Math.max(window.innerHeight || 0, root ? root.scrollHeight || 0 : 0,
      body ? body.scrollHeight || 0 : 0);
    var left = Math.max(0, rect.left + scrollX);
    var top = Math.max(0, rect.top + scrollY);
    var right = Math.min(pageWidth, rect.right + scrollX);
    var bottom = Math.min(pageHeight, rect.bottom + scrollY);
    var width = right - left;
    var height = bottom - top;
    if (!(width >= 1) || !(height >= 1)) { return null; }
    return { x: rounded(left), y: rounded(top), width: rounded(width), height: rounded(height) };
  }

  function inlineValue(element, property) {
    return {
      value: element.style.getPropertyValue(property),
      priority: element.style.getPropertyPriority(property)
    };
  }

  function putBack(element, property, saved) {
    if (saved && saved.value) {
      element.style.setProperty(property, saved.value, saved.priority || '');
    } else {
      element.style.removeProperty(property);
    }
  }

  // ---- Embedded frames ----

  function blockRecord(element) {
    return blockedEmbedded.has(element) ? { pointerEvents: blockedEmbedded.get(element) } : null;
  }

  function blockEmbedded() {
    blockedEmbedded.forEach(function (saved, element) {
      if (!inDocument(element)) { blockedEmbedded.delete(element); }
    });
    var frames = document.querySelectorAll(EMBEDDED_SELECTOR);
    for (var i = 0; i < frames.length; i++) {
      var frame = frames[i];
      if (!blockedEmbedded.has(frame)) {
        blockedEmbedded.set(frame, inlineValue(frame, 'pointer-events'));
      }
      if (frame.style.getPropertyValue('pointer-events') !== 'none' ||
          frame.style.getPropertyPriority('pointer-events') !== 'important') {
        frame.style.setProperty('pointer-events', 'none', 'important');
      }
    }
  }

  function startBlocking() {
    blockEmbedded();
    if (embeddedObserver || !document.documentElement || typeof MutationObserver !== 'function') {
      return;
    }
    embeddedObserver = new MutationObserver(function () {
      if (active) { blockEmbedded(); }
    });
    embeddedObserver.observe(document.documentElement, {
      childList: true, subtree: true, attributes: true, attributeFilter: ['style']
    });
  }

  function stopBlocking() {
    if (embeddedObserver) {
      embeddedObserver.disconnect();
      embeddedObserver = null;
    }
    var records = blockedEmbedded;
    blockedEmbedded = new Map();
    records.forEach(function (saved, element) {
      if (inDocument(element)) { putBack(element, 'pointer-events', saved); }
    });
  }

  // ---- Cursor and hover ----

  function hideIndicator() {
    var cursor = cursorElement();
    if (cursor) { cursor.style.setProperty('display', 'none', 'important'); }
  }

  function updateCursor() {
    var root = document.documentElement;
    if (root) {
      root.classList.remove(ACTIVE_CLASS);
      if (active) { root.classList.add(ACTIVE_CLASS); }
    }
    if (!active) { hideIndicator(); }
  }

  function clearHover() {
    if (hovered && inDocument(hovered)) { hovered.classList.remove(HOVER_CLASS); }
    hovered = null;
  }

  // ---- Hiding and restoring ----

  function hide(element, region) {
    var blocked = blockRecord(element);
    var entry = {
      element: element,
      region: region,
      hadInertAttribute: element.hasAttribute('inert'),
      visibility: inlineValue(element, 'visibility'),
      opacity: inlineValue(element, 'opacity'),
      pointerEvents: blocked ? blocked.pointerEvents : inlineValue(element, 'pointer-events')
    };
    element.setAttribute(HIDDEN_ATTRIBUTE, 'true');
    element.setAttribute('inert', '');
    // Visibility alone could be undone by a child that declares itself visible; opacity
    // composes through ancestors, and inert keeps transparent children from taking clicks.
    element.style.setProperty('visibility', 'hidden', 'important');
    element.style.setProperty('opacity', '0', 'important');
    element.style.setProperty('pointer-events', 'none', 'important');
    history.push(entry);
  }

  function restore(entry) {
    var element = entry.element;
    element.removeAttribute(HIDDEN_ATTRIBUTE);
    if (!entry.hadInertAttribute) { element.removeAttribute('inert'); }
    putBack(element, 'visibility', entry.visibility);
    putBack(element, 'opacity', entry.opacity);
    putBack(element, 'pointer-events', entry.pointerEvents);
  }

  function restoreAll() {
    for (var i = 0; i < history.length; i++) {
      if (inDocument(history[i].element)) { restore(history[i]); }
    }
    history = [];
  }

  // ---- Listeners ----

  function swallow(event) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  function onPointerMove(event) {
    if (!active || !event.isTrusted) { return; }
    var cursor = cursorElement();
    if (cursor) {
      cursor.style.setProperty('transform', 'translate3d(' + (event.clientX - 14) + 'px,' +
        (event.clientY - 14) + 'px,0)', 'important');
      cursor.style.setProperty('display', 'block', 'important');
    }
    var target = targetOf(event);
    if (target === hovered) { return; }
    clearHover();
    if (isEligible(target)) {
      target.classList.add(HOVER_CLASS);
      hovered = target;
    }
  }

  function onPointerDown(event) {
    if (!active || !event.isTrusted) { return; }
    if (typeof event.button === 'number' && event.button !== 0) {
      swallow(event);
      return;
    }
    var target = targetOf(event);
    swallow(event);
    if (!isEligible(target)) { return; }
    var region = regionOf(target);
    if (!region) { return; }
    clearHover();
    hide(target, region);
    postState();
  }

  function onSwallowed(event) {
    if (!active || !event.isTrusted) { return; }
    swallow(event);
  }

  function onKeyDown(event) {
    if (!active || !event.isTrusted) { return; }
    if (event.key === 'Escape' || event.key === 'Esc') {
      event.preventDefault();
      api.exit();
    }
  }

  // The pointer left the page or the window lost the focus. Capturing listeners also hear
  // every element's own mouseleave and blur, which must not hide the badge.
  function onLeave(event) {
    if (!event.isTrusted) { return; }
    var target = event.target;
    if (event.type === 'mouseleave' && target !== document && target !== document.documentElement) {
      return;
    }
    if (event.type === 'blur' && target !== window) { return; }
    hideIndicator();
  }

  var documentListeners = [
    ['pointermove', onPointerMove],
    ['pointerdown', onPointerDown],
    ['pointerup', onSwallowed],
    ['click', onSwallowed],
    // The secondary button neither reaches the page nor opens the browser's menu, which would
    // take the next click.
    ['contextmenu', onSwallowed],
    ['keydown', onKeyDown],
    ['mouseleave', onLeave]
  ];

  function addListeners() {
    for (var i = 0; i < documentListeners.length; i++) {
      document.addEventListener(documentListeners[i][0], documentListeners[i][1], true);
    }
    window.addEventListener('blur', onLeave, true);
  }

  function removeListeners() {
    for (var i = 0; i < documentListeners.length; i++) {
      document.removeEventListener(documentListeners[i][0], documentListeners[i][1], true);
    }
    window.removeEventListener('blur', onLeave, true);
  }

  function leave() {
    if (active) { removeListeners(); }
    active = false;
    stopBlocking();
    clearHover();
  }

  // ---- Interface ----

  var api = {
    enter: function () {
      installDocumentObjects();
      if (!active) {
        active = true;
        startBlocking();
        addListeners();
      } else {
        blockEmbedded();
      }
      updateCursor();
      postState();
      return history.length;
    },
    exit: function () {
      leave();
      updateCursor();
      postState();
      return history.length;
    },
    undo: function () {
      prune();
      var entry = history.pop();
      if (entry && inDocument(entry.element)) { restore(entry); }
      if (active) { blockEmbedded(); }
      postState();
      return history.length;
    },
    reset: function () {
      prune();
      restoreAll();
      if (active) { blockEmbedded(); }
      postState();
      return 0;
    },
    discardForNavigation: function () {
      leave();
      prune();
      restoreAll();
      updateCursor();
      postState();
      return 0;
    },
    prepareForCapture: function () {
      leave();
      updateCursor();
      prune();
      postState();
      return {
        count: history.length,
        regions: history.map(function (entry) { return entry.region; })
      };
    },
    count: function () {
      prune();
      return history.length;
    }
  };

  installDocumentObjects();
  window.__kvnPageAdjustment = api;
})();
