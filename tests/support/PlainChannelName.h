#pragma once

#include <QString>
#include <QStringList>

namespace Zovt::Test {

// The naming table read as plainly as it is written: the 68 rows, one after another, each
// replacing every occurrence of its pattern from the left. Overlapping rows are treated as the
// program decided: the results of ZOVT-10, ZOVT-11 and ZOVT-12 are left whole by every later row,
// and ZOVT-1 is no match where 0, 1 or 2 follows it. Slow on purpose: the yardstick for
// DeriveChannelName.
QString plainChannelName(const QString &fileName);

// The 68 patterns in table order, for tests that want to meet every row.
QStringList namingTablePatterns();

} // namespace Zovt::Test
