// corvane_plugin_host size BUNDLE W H: the plug-in's view driven through the SDK's own interfaces,
// as a host drives it: the size its constraint check gives W x H, and the size the view settles at
// when the host sets W x H without asking first (the plug-in may answer with a resize request,
// which this host grants).
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "tools/corvane_probe/ProbeCommand.h"
#include "tools/plugin_host/HostedPlugin.h"

#include <dlfcn.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

// Xlib's macros (None, Bool, Status) after every header that might use those names.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace corvane::probe {
namespace {

using namespace Steinberg;

// Loads a VST3 module by hand, attaches its editor view to a bare X11 window and prints how the
// view answers a requested size. LoadedView carries the module from dlopen to a created view and
// undoes whatever part of that was reached. ViewFrame is the host object the view calls back into,
// and its run loop is what lets the view's descriptors and timers progress, so time passes for the
// plug-in mainly inside run(). runSize ties them together: parent window, open, frame, attach, the
// two size measurements, then teardown in reverse.
extern const Command kSize;

// The full time follows the unasked onSize; attaching gets a third of it, 500 ms.
constexpr int kSettleMs = 1500;

/** The host's side of the view: its frame, which grants every resize request, and its run loop,
    on which the plug-in's file descriptors and timers are served. */
class ViewFrame final : public IPlugFrame, public Linux::IRunLoop {
 public:
  // Each cast picks the base subobject whose method table the caller expects, since the two
  // interfaces sit at different addresses in this object. FUnknown is answered through IPlugFrame,
  // so its pointer is the same on every query.
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    if (FUnknownPrivate::iidEqual(iid, IPlugFrame_iid) || FUnknownPrivate::iidEqual(iid, FUnknown_iid)) {
      *obj = static_cast<IPlugFrame*>(this);
      return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop_iid)) {
      *obj = static_cast<Linux::IRunLoop*>(this);
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  // The counts are constant because the frame lives on runSize's stack: a plug-in's release must
  // never delete it.
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }

  // Grants the size exactly as asked. The count goes up before onSize, so a request made from
  // inside that call is counted as well.
  tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override {
    if (view == nullptr || newSize == nullptr) return kInvalidArgument;
    ++resizeRequests;
    // A host confirms a granted request with onSize.
    return view->onSize(newSize);
  }

  tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override {
    handlers.emplace(fd, handler);
    return kResultTrue;
  }
  tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override {
    // Drops the handler under every descriptor it was registered for, as the call names no
    // descriptor.
    std::erase_if(handlers, [handler](const auto& entry) { return entry.second == handler; });
    return kResultTrue;
  }
  tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override {
    // Registering a handler again replaces its interval and restarts its wait. The first call
    // comes one full interval after registration, not at once.
    timers[handler] = {std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(milliseconds)),
                       std::chrono::steady_clock::now()};
    return kResultTrue;
  }
  tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override {
    timers.erase(handler);
    return kResultTrue;
  }

  /** Serves the plug-in's descriptors and timers for `ms` milliseconds. */
  void run(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      // Rebuilt on each pass, so descriptors registered or removed by a callback count from the
      // next pass on.
      std::vector<pollfd> fds;
      for (const auto& [fd, handler] : handlers) fds.push_back({fd, POLLIN, 0});
      // The 5 ms limit keeps timers served while no descriptor is ready. With no descriptors at
      // all it acts as a short sleep.
      poll(fds.data(), fds.size(), 5);
      for (const auto& ready : fds)
        if ((ready.revents & POLLIN) != 0)
          for (auto [it, last] = handlers.equal_range(ready.fd); it != last; ++it) it->second->onFDIsSet(ready.fd);
      const auto now = std::chrono::steady_clock::now();
      for (auto& [handler, timer] : timers)
        if (now - timer.last >= timer.interval) {
          // Counted from now, not from the missed due time, so late ticks are not made up: a 10 ms
          // timer reached after 25 ms fires once.
          timer.last = now;
          handler->onTimer();
        }
    }
  }

  int resizeRequests = 0;

 private:
  struct Timer {
    std::chrono::milliseconds interval;
    std::chrono::steady_clock::time_point last;
  };
  std::multimap<Linux::FileDescriptor, Linux::IEventHandler*> handlers;
  std::map<Linux::ITimerHandler*, Timer> timers;
};

// Returns null for a null object or a refused interface. A non-null result carries a reference
// that the caller must release, which close() does for both connection points.
template <typename Interface>
Interface* query(FUnknown* object, const TUID iid) {
  void* result = nullptr;
  return object != nullptr && object->queryInterface(iid, &result) == kResultOk ? static_cast<Interface*>(result)
                                                                                : nullptr;
}

/** The module, its component and controller, connected as a host connects them, and one view. */
struct LoadedView {
  // A pointer stays null until its step in open() succeeds, and close() relies on that to tell
  // what there is to undo.
  void* library = nullptr;
  IPluginFactory* factory = nullptr;
  Vst::IComponent* component = nullptr;
  Vst::IEditController* controller = nullptr;
  Vst::IConnectionPoint* componentPoint = nullptr;
  Vst::IConnectionPoint* controllerPoint = nullptr;
  IPlugView* view = nullptr;

  bool open(const std::string& bundle, std::string& error) {
    const juce::File bundleFile(bundle);
    // For example, a bundle /p/Foo.vst3 gives /p/Foo.vst3/Contents/x86_64-linux/Foo.so.
    const auto so =
        bundleFile.getChildFile("Contents/x86_64-linux").getChildFile(bundleFile.getFileNameWithoutExtension() + ".so");
    library = dlopen(so.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return fail(error, dlerror());
    using Entry = bool (*)(void*);
    using GetFactory = IPluginFactory* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "ModuleEntry"));
    const auto getFactory = reinterpret_cast<GetFactory>(dlsym(library, "GetPluginFactory"));
    // The module's entry function takes the dlopen handle and has to succeed before the factory is
    // asked for.
    if (entry == nullptr || getFactory == nullptr || !entry(library)) return fail(error, "no module entry points");
    factory = getFactory();
    if (factory == nullptr) return fail(error, "no factory");
    for (int32 i = 0; i < factory->countClasses(); ++i) {
      PClassInfo info{};
      if (factory->getClassInfo(i, &info) != kResultOk || std::strcmp(info.category, kVstAudioEffectClass) != 0)
        continue;
      void* object = nullptr;
      if (factory->createInstance(info.cid, Vst::IComponent_iid, &object) == kResultOk)
        component = static_cast<Vst::IComponent*>(object);
      // Only the first audio effect class is tried. If its creation fails, component stays null
      // and the check after the loop reports it.
      break;
    }
    if (component == nullptr || component->initialize(nullptr) != kResultOk) return fail(error, "no component");
    TUID controllerId{};
    void* object = nullptr;
    if (component->getControllerClassId(controllerId) != kResultOk ||
        factory->createInstance(controllerId, Vst::IEditController_iid, &object) != kResultOk)
      return fail(error, "no controller");
    controller = static_cast<Vst::IEditController*>(object);
    if (controller->initialize(nullptr) != kResultOk) return fail(error, "the controller did not initialise");
    componentPoint = query<Vst::IConnectionPoint>(component, Vst::IConnectionPoint_iid);
    controllerPoint = query<Vst::IConnectionPoint>(controller, Vst::IConnectionPoint_iid);
    if (componentPoint == nullptr || controllerPoint == nullptr) return fail(error, "no connection points");
    componentPoint->connect(controllerPoint);
    controllerPoint->connect(componentPoint);
    view = controller->createView(Vst::ViewType::kEditor);
    return view != nullptr || fail(error, "no view");
  }

  static bool fail(std::string& error, const char* reason) {
    error = reason;
    return false;
  }

  // Works after a partial open too. The view goes before its controller, the points are
  // disconnected before either side terminates, and the library is unloaded last because the code
  // behind all these objects lives in it.
  void close() {
    if (view != nullptr) view->release();
    if (componentPoint != nullptr && controllerPoint != nullptr) {
      componentPoint->disconnect(controllerPoint);
      controllerPoint->disconnect(componentPoint);
    }
    for (FUnknown* point : {static_cast<FUnknown*>(componentPoint), static_cast<FUnknown*>(controllerPoint)})
      if (point != nullptr) point->release();
    if (controller != nullptr) {
      controller->terminate();
      controller->release();
    }
    if (component != nullptr) {
      component->terminate();
      component->release();
    }
    if (factory != nullptr) factory->release();
    if (library != nullptr) {
      if (const auto exit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit"))) exit();
      dlclose(library);
    }
  }
};

int runSize(const Arguments& args) {
  long long width = 0;
  long long height = 0;
  if (args.size() != 3 || !parseInt(args[1], width) || !parseInt(args[2], height) || width < 1 || height < 1)
    return usageError(kSize, "expected the bundle's path and a width and height");
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    print("error", "no display");
    return 1;
  }
  // As GTK and Qt do, the host keeps X errors from ending the process.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const auto parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1600, 1000, 0, 0, 0);
  XMapWindow(display, parent);
  // Makes the server process the window's creation before its id goes to the plug-in, which may
  // use a connection of its own.
  XSync(display, False);

  LoadedView loaded;
  std::string error;
  int status = 0;
  ViewFrame frame;
  if (!loaded.open(args[0], error)) {
    print("error", error);
    status = 1;
  } else {
    auto* view = loaded.view;
    // Set before attaching, so the view can already reach the run loop through its frame while it
    // attaches.
    view->setFrame(&frame);
    view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID);
    frame.run(kSettleMs / 3);
    // Clamps before narrowing to int32: 5000000000 becomes 100000 instead of wrapping.
    const auto toInt = [](long long v) { return static_cast<int32>(std::min<long long>(v, 100000)); };
    ViewRect checked{0, 0, toInt(width), toInt(height)};
    // The view adjusts the rectangle in place, so what is printed is its answer to W x H.
    view->checkSizeConstraint(&checked);
    print("checked_width", checked.getWidth());
    print("checked_height", checked.getHeight());
    // Leaves out requests made while the view was attaching.
    const int requestsBefore = frame.resizeRequests;
    ViewRect unasked{0, 0, toInt(width), toInt(height)};
    view->onSize(&unasked);
    frame.run(kSettleMs);
    ViewRect settled{};
    view->getSize(&settled);
    print("settled_width", settled.getWidth());
    print("settled_height", settled.getHeight());
    print("resize_requests", frame.resizeRequests - requestsBefore);
    view->removed();
    view->setFrame(nullptr);
    frame.run(50);
  }
  // Also runs after a failed open, and before the parent window is destroyed.
  loaded.close();
  XDestroyWindow(display, parent);
  XCloseDisplay(display);
  return status;
}

const Command kSize{"size", "BUNDLE W H",
                    "the view's answer to a size check of W x H, and its size once a host sets W x H unasked", runSize};
const Registrar registrar{kSize};

}  // namespace
}  // namespace corvane::probe
