#include "frmMain.h"

#include "TestFiles.h"
#include "WindowFakes.h"

#include <QTest>

QTEST_MAIN(QObject)
