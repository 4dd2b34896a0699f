/*
 * Builds the script that each window runs at document start by pasting the window label and the
 * platform transport into a template. The script does nothing outside the top frame or when a
 * bridge already exists, and defines the frozen bridge as a non-writable, non-configurable
 * property. invoke sends {command, args} as JSON through the transport and resolves with the
 * reply's value, or with null for a missing value, only when ok is true. listen keeps handlers per
 * event keyed by increasing ids, tells the host through event.listen, and drops the handler again
 * if the host refuses. The host hears event.unlisten only when an event's last handler goes, and
 * reaches the page through __deliver.
 */
#include "bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace qingsun {

namespace {

// invoke(command, args) -> Promise of the command's value; rejects with the error text.
// listen/once(event, handler) -> Promise of a function that removes the handler.
// emit(event, payload), emitTo(target, event, payload), unlisten(event) drops every handler.
constexpr const char* kScript = R"JS((function () {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__QINGSUN_BRIDGE__')) return;
  const post = (__TRANSPORT__);
  const label = __LABEL__;
  const listeners = new Map();
  let nextId = 1;

  function invoke(command, args) {
    if (typeof command !== 'string' || command === '') {
      return Promise.reject('invoke: the command must be a non-empty text');
    }
    let text;
    try {
      text = JSON.stringify({ command: command, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject('invoke: the arguments of ' + command + ' are not JSON: ' + e);
    }
    return Promise.resolve()
      .then(function () { return post(text); })
      .then(function (raw) {
        const answer = typeof raw === 'string' ? JSON.parse(raw) : raw;
        if (answer && answer.ok === true) return answer.value === undefined ? null : answer.value;
        throw (answer && typeof answer.error === 'string') ? answer.error : ('invoke ' + command + ' failed');
      }, function (e) {
        throw (e && e.message) ? String(e.message) : String(e);
      });
  }

  function remove(event, id) {
    const handlers = listeners.get(event);
    if (!handlers || !handlers.delete(id)) return;
    if (handlers.size === 0) {
      listeners.delete(event);
      invoke('event.unlisten', { event: event }).catch(function () {});
    }
  }

  function listen(event, handler, once) {
    if (typeof handler !== 'function') return Promise.reject('listen: the handler must be a function');
    const id = nextId++;
    let handlers = listeners.get(event);
    if (!handlers) { handlers = new Map(); listeners.set(event, handlers); }
    handlers.set(id, { handler: handler, once: once });
    return invoke('event.listen', { event: event }).then(
      function () { return function unlisten() { remove(event, id); }; },
      function (e) { remove(event, id); throw e; });
  }

  function deliver(message) {
    const handlers = listeners.get(message.event);
    if (!handlers) return;
    for (const [id, entry] of Array.from(handlers)) {
      if (entry.once) remove(message.event, id);
      try {
        entry.handler({ event: message.event, payload: message.payload, windowLabel: message.source, id: id });
      } catch (e) {
        console.error('[bridge] listener of ' + message.event + ' failed', e);
      }
    }
  }

  const bridge = Object.freeze({
    label: label,
    invoke: invoke,
    listen: function (event, handler) { return listen(event, handler, false); },
    once: function (event, handler) { return listen(event, handler, true); },
    unlisten: function (event) {
      if (!listeners.delete(event)) return Promise.resolve();
      return invoke('event.unlisten', { event: event });
    },
    emit: function (event, payload) { return invoke('event.emit', { event: event, payload: payload }); },
    emitTo: function (target, event, payload) {
      return invoke('event.emit_to', { target: target, event: event, payload: payload });
    },
    __deliver: deliver,
  });
  Object.defineProperty(window, '__QINGSUN_BRIDGE__', { value: bridge, writable: false, configurable: false, enumerable: false });
})();
)JS";

// The search resumes after the inserted text, so a replacement that contains the placeholder is
// not expanded again.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// The label goes in first and the transport second.
std::string bridgeScript(const std::string& windowLabel, const std::string& transport) {
  std::string script = kScript;
  // The label is written as a JSON string literal, so quotes and backslashes in it are escaped;
  // main becomes "main" with its quotes.
  replaceAll(script, "__LABEL__", nlohmann::json(windowLabel).dump());
  // The transport goes in verbatim, inside the parentheses of "const post = (...)", so it must be
  // one JavaScript expression.
  replaceAll(script, "__TRANSPORT__", transport);
  return script;
}

}  // namespace qingsun
