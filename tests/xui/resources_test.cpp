// The resource set-up: fallback tables per personality, the site file, the language in its path.
#include <gtest/gtest.h>
// The X headers after the test framework: their None and Bool macros clash with its names.
#include <X11/Xresource.h>
#include <Xm/Form.h>
#include <Xm/PushB.h>

#include <cstdlib>

#include "common/paths.h"
#include "nls/nls.h"
#include "xui/xresources.h"
#include "xui_fixture.h"

namespace {

using kvtest::XSession;

std::string lookup(Display* dpy, const std::string& name, const std::string& cls) {
  char* type = nullptr;
  XrmValue v{};
  if (!XrmGetResource(XtDatabase(dpy), name.c_str(), cls.c_str(), &type, &v) || !v.addr) return "<none>";
  // The size of a string value counts its closing NUL, so one is taken off: "765" has size 4 and
  // gives three characters. A size of 0 gives an empty string instead of wrapping round.
  return std::string(static_cast<const char*>(v.addr), v.size ? v.size - 1 : 0);
}

TEST(ResourceFilePath, TheLanguageIsOnePathComponentOrC) {
  kvtest::TestRoot root;
  const std::string base = root.path() + "/usr/kestrovane/etc/catalogs/";
  // Dots, underscores, hyphens and @ inside a name are kept. A slash, a space, a newline, the name
  // ".." or an empty language makes the directory C.
  const struct {
    const char* lang;
    const char* dir;
  } cases[] = {
      {"C", "C"},
      {"de_DE.UTF-8", "de_DE.UTF-8"},
      {"sr_RS@latin", "sr_RS@latin"},
      {"../../../tmp/x", "C"},
      {"..", "C"},
      {"a/b", "C"},
      {"en US", "C"},
      {"", "C"},
      {"x\n", "C"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kv::resource_file_path(c.lang, "Kestrovane"), base + c.dir + "/Kestrovane") << c.lang;
}

struct AccelCase {
  const char* program;
  const char* accept;
  const char* cancel;
  const char* bell;
};

// TEST_P needs the session fixture and the parameter interface in one class.
class ToolResources : public XSession, public ::testing::WithParamInterface<AccelCase> {};

TEST_P(ToolResources, AcceptAndCancelAcceleratorsOnlyForTheTools) {
  const AccelCase& c = GetParam();
  // The first argument is the program name, which becomes the first component of the resource
  // names looked up below.
  start({c.program});
  // The instance name starts with the personality, but the class path starts with Kestrovane for
  // each of them. An entry written for the class therefore reaches all four programs.
  auto res = [&](const char* button, const char* what, const char* cls) {
    return lookup(dpy(), std::string(c.program) + ".actionBar." + button + "." + what,
                  std::string("Kestrovane.XmForm.XmPushButton.") + cls);
  };
  EXPECT_EQ(res("Accept", "accelerator", "Accelerator"), c.accept);
  EXPECT_EQ(res("Cancel", "accelerator", "Accelerator"), c.cancel);
  // Exit and HELP have their accelerators in each personality, so these two values are not part of
  // the parameters.
  EXPECT_EQ(res("Exit", "accelerator", "Accelerator"), "Ctrl<Key>C");
  EXPECT_EQ(res("HELP", "accelerator", "Accelerator"), "<KeyPress>F1");
  EXPECT_EQ(lookup(dpy(), std::string(c.program) + ".form.text.verifyBell", "Kestrovane.XmForm.XmText.VerifyBell"),
            c.bell);
}

// The generator turns the program name into the test name suffix, which must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Personalities, ToolResources,
                         ::testing::Values(AccelCase{"kestrovane", "<none>", "<none>", "<none>"},
                                           AccelCase{"chvtrprt", "Ctrl<Key>A", "<Key>Escape", "True"},
                                           AccelCase{"vtrprt", "Ctrl<Key>A", "<Key>Escape", "True"},
                                           AccelCase{"mkvtrque", "Ctrl<Key>A", "<Key>Escape", "True"}),
                         [](const ::testing::TestParamInfo<AccelCase>& i) { return std::string(i.param.program); });

TEST_F(XSession, ManagementProgramHasItsPanelResourcesAndTheEveryClassTable) {
  start({"kestrovane"});
  EXPECT_EQ(lookup(dpy(), "kestrovane.shellWindow.width", "Kestrovane.TopLevelShell.Width"), "765");
  // The level x is an invented parent, so the entry is found without depending on the name of a
  // real one.
  EXPECT_EQ(lookup(dpy(), "kestrovane.x.FrontPanel.background", "Kestrovane.X.XmLabel.Background"), "#708090");
  EXPECT_EQ(lookup(dpy(), "kestrovane.x.Error.foreground", "Kestrovane.X.XmForm.Foreground"), "red");
}

TEST_F(XSession, PanelTableAppliesToEveryPersonalityOfTheClass) {
  // A tool personality is started here, and the name looked up begins with vtrprt; only the class
  // is shared with the management program.
  start({"vtrprt"});
  EXPECT_EQ(lookup(dpy(), "vtrprt.x.FrontPanel.background", "Kestrovane.X.XmLabel.Background"), "#708090");
}

TEST_F(XSession, SiteFileOverridesTheFallbacks) {
  // The file must exist before start(), which loads the resources.
  root_->write("/usr/kestrovane/etc/catalogs/C/Kestrovane", "Kestrovane*background: #123456\n");
  start({"kestrovane"});
  EXPECT_EQ(lookup(dpy(), "kestrovane.form.background", "Kestrovane.XmForm.Background"), "#123456");
}

TEST_F(XSession, UserResourcesReplaceTheFallbacksButNotTheSiteFile) {
  root_->write("/usr/kestrovane/etc/catalogs/C/Kestrovane", "Kestrovane*background: #123456\n");
  // Both user resources come from the command line. The font list has no rival in the site file
  // and stands, while the background is set in both places and the site file wins.
  start({"kestrovane", "-xrm", "Kestrovane*fontList: 6x13", "-xrm", "Kestrovane*background: #654321"});
  EXPECT_EQ(lookup(dpy(), "kestrovane.form.fontList", "Kestrovane.XmForm.FontList"), "6x13");
  EXPECT_EQ(lookup(dpy(), "kestrovane.form.background", "Kestrovane.XmForm.Background"), "#123456");
}

TEST_F(XSession, MissingSiteFileIsReportedAndTheFallbacksStillApply) {
  ::setenv("LANG", "xx_YY", 1);
  // The language settings are reset after LANG changes, so that start() sees xx_YY and not an
  // earlier language.
  kv::detail::nls_reset_for_tests();
  // The message is written while the session starts, so the capture has to begin before it.
  testing::internal::CaptureStderr();
  start({"kestrovane"});
  std::string err = testing::internal::GetCapturedStderr();
  ::setenv("LANG", "C", 1);
  // LANG is back to C by now; this second reset keeps xx_YY from reaching later tests.
  kv::detail::nls_reset_for_tests();
  // The text is searched for and not compared whole, since other messages may share stderr.
  EXPECT_NE(err.find("Can't read the resources file " + root_->path() +
                     "/usr/kestrovane/etc/catalogs/xx_YY/Kestrovane\n"),
            std::string::npos)
      << err;
  // The grey comes from the fallback table, as no site file was written.
  EXPECT_EQ(lookup(dpy(), "kestrovane.form.background", "Kestrovane.XmForm.Background"), "#C0C0C0");
}

TEST_F(XSession, HostileLanguageReadsTheCFile) {
  root_->write("/usr/kestrovane/etc/catalogs/C/Kestrovane", "Kestrovane*background: #0000aa\n");
  // Four steps up from etc/catalogs lead to the test root, so joining LANG to the path unchecked
  // would reach this file. The two backgrounds differ, which shows which file was read.
  root_->write("/evil/Kestrovane", "Kestrovane*background: #ff0000\n");
  ::setenv("LANG", "../../../../evil", 1);
  kv::detail::nls_reset_for_tests();
  start({"kestrovane"});
  ::setenv("LANG", "C", 1);
  kv::detail::nls_reset_for_tests();
  // Blue is the value of the C file; red would mean that the path had followed LANG.
  EXPECT_EQ(lookup(dpy(), "kestrovane.form.background", "Kestrovane.XmForm.Background"), "#0000aa");
}

TEST_F(XSession, GarbageSiteFileLeavesTheFallbacks) {
  // The last line here looks like a width entry but has no colon, so it is not a valid resource
  // and must not change the width.
  std::string garbage = "\x01\x02\xff\xfe:::\n*\n!\n:\nKestrovane*shellWindow.width 12\n";
  // Adds a single line of 5000 bytes, then a backslash before the final newline, which is a
  // continuation with nothing after it.
  garbage += std::string(5000, '\x7f') + "\n\\\n";
  root_->write("/usr/kestrovane/etc/catalogs/C/Kestrovane", garbage);
  start({"kestrovane"});
  EXPECT_EQ(lookup(dpy(), "kestrovane.form.background", "Kestrovane.XmForm.Background"), "#C0C0C0");
  // Still the fallback width, and not the 12 of the malformed line.
  EXPECT_EQ(lookup(dpy(), "kestrovane.shellWindow.width", "Kestrovane.TopLevelShell.Width"), "765");
}

}  // namespace
