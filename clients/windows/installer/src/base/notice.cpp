/*
 * Builds the text and icon of each closing message box; only the command-line one picks its icon
 * from a status, zero giving the information icon.
 */
#include "base/notice.h"

namespace tavrin {

Notice failureNotice(bool uninstall, std::string_view error) {
  return {std::string(uninstall ? "卸载失败：" : "安装失败：").append(error), NoticeIcon::error};
}

Notice anotherSetupNotice() {
  return {"另一个 Tavrin 安装程序正在运行，请等它结束后再试。", NoticeIcon::warning};
}

Notice commandLineNotice(int status, std::string_view diagnostics) {
  return {std::string(diagnostics), status == 0 ? NoticeIcon::information : NoticeIcon::error};
}

}  // namespace tavrin
