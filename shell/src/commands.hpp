#pragma once
// The host side of the bridge: the command table, the permission check, events between windows.
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets.hpp"
#include "platform.hpp"
#include "write_text_file.hpp"

namespace qingsun {

class Shell;

// A call with unusable arguments; its text goes back to the page as the failure of the call.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A number argument, absent (or null) or within [min, max]. Whatever else it holds (not a number,
// not finite, outside the range) is refused with an ArgumentError before anything converts it.
std::optional<double> optionalNumberIn(const nlohmann::json& args, const char* name, double min, double max);

// Bridge messages longer than this are refused unread: nothing the interface sends comes near it
// (its largest is a file for write_text_file).
inline constexpr std::size_t kMaxBridgeMessageBytes = std::size_t(16) << 20;

// Ranges of window geometry a page may ask for, in logical pixels.
inline constexpr double kMaxWindowExtent = 16384;  // widths and heights, minimums included
inline constexpr double kMaxWindowCoordinate = 32767;  // positions, either sign

// One call of a command: who sent it, with what, and how to answer.
struct Call {
  std::string sender;  // label of the window whose page sent the message (known to the shell)
  nlohmann::json args;
  std::function<void(nlohmann::json)> resolve;
  std::function<void(std::string)> reject;
};

using CommandHandler = std::function<void(Shell&, const Call&)>;

class CommandTable {
 public:
  void add(const std::string& name, CommandHandler handler);
  const CommandHandler* find(const std::string& name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandHandler> handlers_;
};

// The facilities, registered by start-up in this order, then the workbench's own command.
// registerUpdaterCommands(table, settings) is in updater.hpp.
void registerProcessCommands(CommandTable& table);
void registerDialogCommands(CommandTable& table);
void registerWriteTextFile(CommandTable& table);
// Application information, events, windows and web views.
void registerCoreCommands(CommandTable& table);

// Everything the shell fixes before the platform starts: the asset set, where pages live, the
// main window.
struct Context {
  AssetTable assets{{}};
  std::string appOrigin;  // "qingsun://app/" (or the development server)
  WindowSettings mainWindow;
};

// Builds the context; throws when the asset set has no entry document.
Context buildContext(std::span<const EmbeddedAsset> assets);

// Event names: letters, digits and "-", "/", ":", "_" (at most 256 characters).
bool isValidEventName(const std::string& name);
bool isValidWindowLabel(const std::string& label);

// Resolves the page address of a new window: a path of the application ("index.html#/x",
// "/index.html", "#/x") becomes an absolute address under `appOrigin`; anything else is refused.
std::optional<std::string> resolvePageUrl(const std::string& url, const std::string& appOrigin);

class Shell : public PlatformHost {
 public:
  Shell(Platform& platform, Context context, CommandTable commands);

  Platform& platform() { return platform_; }
  const Context& context() const { return context_; }
  SavedPaths& savedPaths() { return savedPaths_; }

  // Handles one bridge message (JSON {command, args}) and answers JSON {ok, value} / {ok, error}.
  // A message above kMaxBridgeMessageBytes is refused before it is parsed.
  void dispatch(const std::string& sender, const std::string& pageUrl, std::string_view message,
                std::function<void(std::string)> reply);

  // Delivers an event to every window that listens to it (or only to `target`).
  void emit(const std::string& event, const nlohmann::json& payload, const std::string& source,
            const std::optional<std::string>& target = std::nullopt);
  void listen(const std::string& label, const std::string& event);
  void unlisten(const std::string& label, const std::string& event);
  bool listens(const std::string& label, const std::string& event) const;

  // PlatformHost
  AssetResponse serveAsset(const std::string& path) override;
  void handleMessage(const std::string& label, const std::string& pageUrl, std::string_view message,
                     std::function<void(std::string)> reply) override;
  void windowResized(const std::string& label, Size innerSize) override;
  void windowMoved(const std::string& label, Position outerPosition) override;
  void pageLoadStarted(const std::string& label) override;
  void windowClosed(const std::string& label) override;
  void filesDropped(const std::string& label, const std::string& uriList, Position position) override;

 private:
  Platform& platform_;
  Context context_;
  CommandTable commands_;
  SavedPaths savedPaths_;
  std::map<std::string, std::set<std::string>> listeners_;  // window label -> event names
  std::map<std::string, Size> lastSize_;
  std::map<std::string, Position> lastPosition_;
  AssetServer assets_;
};

// Names of the events the shell itself sends to a window about its own geometry.
inline constexpr const char* kResizedEvent = "qingsun://resized";
inline constexpr const char* kMovedEvent = "qingsun://moved";
// Files dropped onto a window from another program, told to that window only:
// {paths: [absolute local paths], position: {x, y}}.
inline constexpr const char* kDragDropEvent = "qingsun://drag-drop";

// The local files named by a `text/uri-list` (RFC 2483): one URI a line, "#" lines are comments.
// Only "file:" URIs of this machine (no host, or "localhost") count; each becomes its decoded
// absolute path. Anything else (web addresses, other hosts, relative or broken paths) is left out.
std::vector<std::string> localPathsFromUriList(std::string_view uriList);

}  // namespace qingsun
