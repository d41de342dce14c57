/*
 * Implements UserDialogs for benchmarks: the critical, information and about boxes only print a
 * line to stderr and add to boxes, and question returns Yes without being printed or counted.
 */
#pragma once

#include <cstdio>

#include "userdialogs.h"

// For the benchmarks: boxes are printed and counted, never opened, and a
// question is answered yes.
class PrintedDialogs : public UserDialogs
{
public:
    void critical(QWidget *, const QString &title, const QString &text) override { print(title, text); }
    void information(QWidget *, const QString &title, const QString &text) override { print(title, text); }
    void about(QWidget *, const QString &title, const QString &text) override { print(title, text); }
    QMessageBox::StandardButton question(QWidget *, const QString &, const QString &,
                                         QMessageBox::StandardButtons) override
    {
        return QMessageBox::Yes;
    }
    // Counts printed boxes only, so a benchmark that checks it for zero is not tripped by
    // questions.
    int boxes = 0;

private:
    void print(const QString &title, const QString &text)
    {
        ++boxes;
        std::fprintf(stderr, "box: %s: %s\n", qPrintable(title), qPrintable(text));
    }
};
