/*
 * Checks the host descriptor in two stages: first the entries it holds from the start, then those
 * that appear once setup_fn has run with setup_arg. The second test first confirms that init_fn
 * and options are null, so finding them set afterwards shows that setup filled them.
 */
#include <gtest/gtest.h>

#include "base/host.h"
#include "engine/catalog.h"
#include "fps/fps_gl.h"
#include "gl/egl.h"
#include "modeshim/modeshim.h"

namespace {

TEST(ProgramHostTable, StaticHooksPointAtTheEngineThroughTheAdapter) {
  const HostDescriptor *ft = nocturne_function_table;
  ASSERT_NE(ft, nullptr);
  EXPECT_EQ(ft->setup_arg, &engine_mode_descriptor);
  ASSERT_NE(ft->setup_fn, nullptr);
  // The function is overloaded, so the declared pointer type is what selects the form taking void
  // *, the one the slot holds.
  void (*gl_fps)(Display *, Window, FpsMeter *, void *) =
      modeshim_gl_compute_fps;
  EXPECT_EQ(ft->fps_fn, gl_fps);
  EXPECT_EQ(ft->fps_free_fn, modeshim_gl_free_fps);
  EXPECT_EQ(ft->pick_visual_fn, gl_pick_visual_hook);
  EXPECT_EQ(ft->validate_visual_fn, gl_validate_visual_hook);
}

TEST(ProgramHostTable, SetupFillsTheRestFromTheEngineMode) {
  // On a copy, so that the program's own table stays untouched.
  HostDescriptor host = *nocturne_function_table;
  EXPECT_EQ(host.init_fn, nullptr);
  EXPECT_EQ(host.options, nullptr);
  host.setup_fn(&host, host.setup_arg);
  EXPECT_STREQ(host.progclass, "Engine");
  ASSERT_NE(host.options, nullptr);
  EXPECT_STREQ(host.options[0].option, "-engine");
  ASSERT_NE(host.defaults, nullptr);
  EXPECT_STREQ(host.defaults[0], "Engine.background: black");
  EXPECT_NE(host.init_fn, nullptr);
  EXPECT_NE(host.draw_fn, nullptr);
  EXPECT_NE(host.reshape_fn, nullptr);
  EXPECT_NE(host.event_fn, nullptr);
  EXPECT_NE(host.free_fn, nullptr);
}

} // namespace
