#pragma once
// The web pages the program opens: the results database, the maker's pages and the download
// page. The bases come from the build (sites.h).
#include <QByteArray>
#include <QString>

namespace qv {

QByteArray resultsSiteBase();
QByteArray resultsTopUrl();                      // Web menu A1
QByteArray myResultsUrl(const QString& handle);  // Web menu B1
QByteArray searchUrl();                          // Web menu C1
QByteArray makerIndexUrl();                      // Web menu K1
QByteArray makerHomeUrl();                       // Label19 of Form1, Label6 of Form3
QByteArray downloadPageUrl();                    // Label5 of Form3 (also its caption)

// The whole of B1: with an empty handle asks for a registration first, otherwise opens the
// handle's results page. A handle of blanks is not empty.
void OpenMyResults(const QString& handleText);

}  // namespace qv
