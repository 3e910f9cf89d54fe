/*
 * Builds the program's page URLs from the build's site bases, and opens a handle's results page.
 */
#include "web/pages.h"

#include "platform/messages.h"
#include "sites.h"
#include "web/browserlauncher.h"
#include "web/encode.h"

namespace qv {

QByteArray resultsSiteBase() { return QByteArray(sites::kResultsSiteBase); }
QByteArray resultsTopUrl() { return resultsSiteBase() + "speed/index.php"; }
QByteArray myResultsUrl(const QString& handle) {
  // The handle goes out as escaped code page 932 bytes, so "a b" gives "HDL=a+b".
  return resultsSiteBase() + "speed/dt/mydata.php?HDL=" + EncodeQueryValue(handle);
}
QByteArray searchUrl() { return resultsSiteBase() + "speed/find1.htm"; }
QByteArray makerIndexUrl() { return makerHomeUrl() + "index.htm"; }
QByteArray makerHomeUrl() { return QByteArray(sites::kMakerHome); }
QByteArray downloadPageUrl() { return QByteArray(sites::kDownloadPage); }

void OpenMyResults(const QString& handleText) {
  if (handleText.isEmpty()) {
    showMessage(QStringLiteral("測定結果を登録してください。"));
    return;
  }
  // BrowserLauncher shows its own failure, so this always returns normally.
  BrowserLauncher(myResultsUrl(handleText));
}

}  // namespace qv
