// The self-update: a check two seconds after start and on request, the main menu's install item,
// and the download, check and start of the installer, after which the game closes.
#include <fmt/format.h>

#include "app/app.h"
#include "app/version.h"
#include "platform/safe_files.h"

namespace app {

namespace {

std::string megabytes(int64_t bytes) { return std::to_string((bytes + 500'000) / 1'000'000); }

}  // namespace

void App::startUpdateCheck() {
  // The check waits on a thread of its own for the timer, so the request never runs on the
  // timer thread, where the tree lights and the beeps are.
  threads.emplace_back([this](std::stop_token stop) {
    {
      std::unique_lock l(up.goMu);
      if (!up.goCv.wait(l, stop, [this] { return up.go; })) return;
    }
    checkUpdate(false);
  });
  timers.after(std::chrono::seconds(2), [this] {
    std::lock_guard l(up.goMu);
    up.go = true;
    up.goCv.notify_all();
  });
}

void App::checkUpdate(bool manual) {
  // The request runs without the application lock.
  auto r = online::CheckUpdate(opts.update, gameVersion);
  std::lock_guard l(mu);
  up.checked = clock->now();
  if (r.err) {
    if (manual) say("Couldn't check for updates: " + r.err->msg + ".");
    return;
  }
  if (!r.newer) {
    up.avail.reset();
    if (manual) say("You have the newest version, " + std::string(gameVersion) + ".");
    return;
  }
  up.avail = std::make_shared<const online::Update>(r.u);
  if (manual || inMenu)
    say(fmt::format("Version {} of Vantory is ready to install. {} To install it: Install the update, first in the "
                    "main menu, or Help, Check for updates.",
                    r.u.Version, r.u.Notes));
  if (nav) nav->RefreshRoot();
}

std::vector<menu::Item> App::updateItem() {
  if (!up.avail) return {};
  const auto& u = *up.avail;
  return {{.Label = "Install the update to version " + u.Version,
           .Help = u.Notes + " About " + megabytes(u.Size) +
                   " megabytes. The game closes, the update installs, and the game starts again. Your cars, career "
                   "and settings aren't touched.",
           .Do = [this] { installUpdate(); }}};
}

void App::updateHelpAction() {
  if (up.avail) return installUpdate();
  say("Checking.");
  threads.emplace_back([this] { checkUpdate(true); });
}

std::string App::updateHelpValue() {
  if (up.avail) return "version " + up.avail->Version + " is ready to install";
  return "you have version " + std::string(gameVersion);
}

void App::installUpdate() {
  if (!up.avail || up.busy) return;
  up.busy = true;
  say("Downloading version " + up.avail->Version + ".");
  // A copy: a later check that replaces the offer leaves this download as it is.
  threads.emplace_back([this, u = *up.avail] {
    const auto folder = opts.updateFolder.empty() ? std::filesystem::temp_directory_path() / "Vantory update"
                                                  : opts.updateFolder;
    auto path = online::DownloadSetup(opts.update, folder, u);
    std::unique_lock l(mu);
    up.busy = false;
    if (!path) return say("The update didn't download: " + path.error().msg + ".");
    // Checked again right before it runs: what starts is the file that matched.
    if (auto c = online::CheckSetup(*path, u); !c) return say("The update didn't download: " + c.error().msg + ".");
    if (auto s = platform::StartDetached(*path, {"/S", "/relaunch"}); !s)
      return say("The update couldn't start: " + s.error().message + ".");
    unsavedEdit = false;
    say("Installing version " + u.Version + ". The game closes now and starts again in a moment.");
    quit();
  });
}

}  // namespace app
