/*
 * Describes SQL tables as data and turns that description into CREATE TABLE text and into checks
 * on values about to be written. The column factories start a ColumnDef, the modifiers each return
 * a changed copy so that calls can be chained, and a TableDef holds the finished columns in order.
 * insertRow and updateRows pass their values through validateIntegrity before they run any SQL,
 * while row mapping asks inMilliseconds how to convert date-times.
 */
#include "database/sql/table_def.h"

#include "database/database_error.h"

namespace kvr {

namespace {
constexpr int kMinBoundedLength = 6;
constexpr int kMaxBoundedLength = 255;

ColumnDef column(const QString &name, const QString &type)
{
    ColumnDef def;
    def.name = name;
    def.type = type;
    return def;
}
} // namespace

QString ColumnDef::definition() const
{
    // The parts follow a fixed order: booleanColumn for no_wait gives no_wait INTEGER NOT NULL
    // CHECK ("no_wait" IN (0, 1)).
    QString text = name + QLatin1Char(' ') + type + (nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
    // The literal is pasted in as raw SQL, so a text default must bring its own single quotes, as
    // in 'all'.
    if (!defaultValue.isEmpty())
        text += QStringLiteral(" DEFAULT ") + defaultValue;
    for (const auto &constraint : constraints)
        text += QLatin1Char(' ') + constraint;
    return text;
}

// Matches the exact constraint text that idColumn adds, so the two strings must change together.
bool ColumnDef::isAutoId() const { return constraints.contains(QStringLiteral("PRIMARY KEY AUTOINCREMENT")); }

ColumnDef ColumnDef::null() const
{
    ColumnDef copy = *this;
    copy.nullable = true;
    return copy;
}

ColumnDef ColumnDef::withDefault(const QString &literal) const
{
    ColumnDef copy = *this;
    copy.defaultValue = literal;
    return copy;
}

ColumnDef ColumnDef::unique() const
{
    ColumnDef copy = *this;
    copy.constraints << QStringLiteral("UNIQUE");
    return copy;
}

ColumnDef ColumnDef::bounded() const
{
    ColumnDef copy = *this;
    copy.lengthBound = true;
    return copy;
}

ColumnDef idColumn(const QString &name)
{
    ColumnDef def = column(name, QStringLiteral("INTEGER"));
    def.constraints << QStringLiteral("PRIMARY KEY AUTOINCREMENT");
    return def;
}

ColumnDef integerColumn(const QString &name) { return column(name, QStringLiteral("INTEGER")); }
ColumnDef textColumn(const QString &name) { return column(name, QStringLiteral("TEXT")); }
ColumnDef realColumn(const QString &name) { return column(name, QStringLiteral("REAL")); }
ColumnDef dateTimeColumn(const QString &name) { return column(name, QStringLiteral("INTEGER")); }

ColumnDef dateTimeMsColumn(const QString &name)
{
    ColumnDef def = column(name, QStringLiteral("INTEGER"));
    def.milliseconds = true;
    return def;
}

ColumnDef booleanColumn(const QString &name)
{
    ColumnDef def = column(name, QStringLiteral("INTEGER"));
    def.constraints << QStringLiteral("CHECK (\"%1\" IN (0, 1))").arg(name);
    return def;
}

QString TableDef::createStatement() const
{
    QStringList defs;
    for (const auto &c : columns)
        defs << c.definition();
    // IF NOT EXISTS leaves a table that is already there untouched, so a column added to the list
    // does not reach an existing table through this statement.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2);").arg(name, defs.join(QStringLiteral(", ")));
}

const ColumnDef &TableDef::column(const QString &columnName) const
{
    for (const auto &c : columns) {
        if (c.name == columnName)
            return c;
    }
    throw DatabaseError(QStringLiteral("%1 has no column %2").arg(name, columnName));
}

bool TableDef::inMilliseconds(const QString &columnName) const
{
    for (const auto &c : columns) {
        if (c.name == columnName)
            return c.milliseconds;
    }
    // An unknown name answers false here, where column() throws.
    return false;
}

void TableDef::validateIntegrity(const ColumnValues &values, bool inserting) const
{
    auto given = [&](const QString &columnName) -> const SqlValue * {
        for (const auto &pair : values) {
            if (pair.first == columnName)
                return &pair.second;
        }
        return nullptr;
    };
    for (const auto &c : columns) {
        const SqlValue *value = given(c.name);
        if (!value) {
            // A missing column is accepted on update, and on insert when the database can fill it
            // with NULL, the default or a generated id.
            if (inserting && !c.nullable && c.defaultValue.isEmpty() && !c.isAutoId())
                throw DatabaseError(QStringLiteral("%1: %2 is required").arg(name, c.name));
            continue;
        }
        if (std::holds_alternative<std::monostate>(*value)) {
            if (!c.nullable)
                throw DatabaseError(QStringLiteral("%1: %2 must not be null").arg(name, c.name));
            // NULL in a nullable column skips the length check below, so an optional bounded text
            // may be left empty this way.
            continue;
        }
        if (c.lengthBound) {
            const auto *text = std::get_if<QString>(value);
            // The length is in UTF-16 units; a value that is not text counts as 0 and is refused.
            const qsizetype length = text ? text->size() : 0;
            if (length < kMinBoundedLength || length > kMaxBoundedLength)
                throw DatabaseError(QStringLiteral("%1: %2 must be %3 to %4 characters long, got %5")
                                        .arg(name, c.name)
                                        .arg(kMinBoundedLength)
                                        .arg(kMaxBoundedLength)
                                        .arg(length));
        }
    }
    for (const auto &pair : values)
        column(pair.first); // an unknown column is a programming error
}

} // namespace kvr
