#pragma once

#include <QTest>

// How many times a file plays for the count the user gave: the rule's own test and the real player's
// read the same table.
inline void addPlayCountRows()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("plays");
    QTest::newRow("three") << 3 << 3;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("zero plays once") << 0 << 1;
    QTest::newRow("negative plays once") << -5 << 1;
}
