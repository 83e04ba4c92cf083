/*
 * Assembles the application's identity, main window and assets into one context, on a thread whose
 * stack size is chosen here. build_context_or_exit starts that thread, waits for it and ends the
 * program if either the thread or the build fails.
 */
#include "shell/bridge/app_context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "build_info.hpp"
#include "common/text.hpp"
#include "shell/bridge/url_policy.hpp"

namespace velune::shell {

Identity app_identity() {
  return {build_info::product_name, build_info::identifier, build_info::package_name};
}

WindowConfig main_window_config() {
  // After the label, title and URL come width and height, then the smallest width and height.
  return {"main", build_info::product_name, app_url("/"), 1280, 800, 960, 600};
}

Result<AppContext> build_app_context(std::span<const EmbeddedAsset> assets) {
  if (resolve_asset_path(assets, "/") != "/index.html") {
    return make_error("the embedded assets hold no /index.html");
  }
  // The context only views the assets, so their table must outlive it.
  return AppContext{app_identity(), main_window_config(), assets};
}

namespace {

void* run_job(void* job) {
  (*static_cast<const std::function<void()>*>(job))();
  return nullptr;
}

}  // namespace

// The pthread calls return their error code, so `rc` carries the first failure past the clean-up
// of the attributes.
Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& job) {
  pthread_attr_t attributes;
  if (int rc = pthread_attr_init(&attributes); rc != 0) return make_error(os_error_text(rc));
  int rc = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (rc == 0) {
    // The thread gets the caller's `job` by address, which holds because the join below comes
    // before the return.
    rc = pthread_create(&thread, &attributes, run_job, const_cast<std::function<void()>*>(&job));
  }
  pthread_attr_destroy(&attributes);
  if (rc != 0) return make_error(os_error_text(rc));
  pthread_join(thread, nullptr);
  return {};
}

AppContext build_context_or_exit(std::span<const EmbeddedAsset> assets) {
  // Stays empty until the job fills it; the join makes it ready to read here.
  std::optional<Result<AppContext>> built;
  Status started =
      run_on_thread_with_stack(kContextThreadStack, [&] { built = build_app_context(assets); });
  if (!started) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", started.error().c_str());
    std::exit(101);
  }
  if (!built || !*built) {
    std::fprintf(stderr, "error while creating the generated application context: %s\n",
                 built ? built->error().c_str() : "nothing was built");
    std::exit(101);
  }
  return std::move(*built).value();
}

}  // namespace velune::shell
