/*
 * Checks the text and icon of message boxes: the flag given to failureNotice picks the uninstall
 * or install prefix, and commandLineNotice passes its text on unchanged, with the information icon
 * for status 0 and the error icon for status 2.
 */
#include "base/notice.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

struct Case {
  const char* what;
  Notice got;
  std::string text;
  NoticeIcon icon;
};

TEST(Notice, TextAndIconOfEachBox) {
  const Case cases[] = {
      {"install failed", failureNotice(false, "open x: denied"), "安装失败：open x: denied",
       NoticeIcon::error},
      {"uninstall failed", failureNotice(true, "请先退出 Tavrin 界面"),
       "卸载失败：请先退出 Tavrin 界面", NoticeIcon::error},
      {"another setup", anotherSetupNotice(),
       "另一个 Tavrin 安装程序正在运行，请等它结束后再试。", NoticeIcon::warning},
      {"help", commandLineNotice(0, "Usage of x:\n"), "Usage of x:\n", NoticeIcon::information},
      {"bad command line", commandLineNotice(2, "unexpected argument \"/S\"\nUsage of x:\n"),
       "unexpected argument \"/S\"\nUsage of x:\n", NoticeIcon::error},
  };
  // The label in what tells which row failed.
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.text, c.text) << c.what;
    EXPECT_EQ(c.got.icon, c.icon) << c.what;
  }
}

}  // namespace
}  // namespace tavrin
