/*
 * Seeds a local generator once from the global one and draws both indexes from it; bounded()
 * excludes its argument, so an index stays in range as long as neither list is empty.
 */
#include "core/util/alias_generator.h"

#include "core/i18n/translations.h"

#include <QRandomGenerator>

namespace kvr {

QString generateRandomAlias()
{
    QRandomGenerator random(QRandomGenerator::global()->generate());
    const QStringList adjectives = t().aliasAdjectives();
    const QStringList fruits = t().aliasFruits();
    return adjectives.at(random.bounded(adjectives.size())) + QLatin1Char(' ') +
        fruits.at(random.bounded(fruits.size()));
}

} // namespace kvr
