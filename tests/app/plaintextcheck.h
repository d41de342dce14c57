#pragma once

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>

// True when no image, link, bold or coloured run was made from the text put
// into the document, i.e. it was shown as plain text.
inline bool holdsPlainTextOnly(const QTextDocument *doc)
{
    const QTextCharFormat plain;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat() || format.isAnchor() || format.fontWeight() != plain.fontWeight()
                || format.hasProperty(QTextFormat::ForegroundBrush))
                return false;
        }
    }
    return true;
}
