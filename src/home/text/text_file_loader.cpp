/*
 * Loads a file's text and turns the reader's outcome into a status. Each load() takes a new
 * generation number, and an answer carrying an older one is dropped, so a slow earlier read cannot
 * replace a later one.
 */
#include "home/text/text_file_loader.h"

#include "core/logging/logger.h"

namespace kvr {

static const Logger log("TextTilePreviewPage");

void TextFileLoader::load(const QString &path)
{
    // Raised before the empty-path exit, so that an empty path also outdates a running read.
    const int generation = ++m_generation;
    m_text.clear();
    if (path.isEmpty()) {
        finish({TextFileOutcome::missing, {}});
        return;
    }
    m_status = Reading;
    emit changed();
    TextFileReader::read(path).then(this, [this, generation](const TextFileRead &read) {
        if (generation == m_generation)
            finish(read);
    });
}

void TextFileLoader::finish(const TextFileRead &read)
{
    switch (read.outcome) {
    case TextFileOutcome::read: m_status = Ready; break;
    case TextFileOutcome::missing: m_status = Missing; break;
    case TextFileOutcome::failed: m_status = Failed; break;
    }
    if (m_status != Ready)
        log.info(QStringLiteral("Text file not shown: %1").arg(enumName(read.outcome)));
    m_text = read.text;
    emit changed();
}

} // namespace kvr
