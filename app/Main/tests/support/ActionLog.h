#pragma once
// The actions the interface sent, for QML tests: a store registered after the
// application's stores records each action once they have applied it, and
// QML reads them by type name with their payloads as plain maps.

#include <QObject>
#include <QVariantList>
#include <memory>
#include <vector>

#include "app/Bureau/BaseStore.h"

namespace VCamTest {

class ActionLog : public QObject {
    Q_OBJECT
public:
    ActionLog();
    std::shared_ptr<Bureau::BaseStore> store() const { return store_; }

    // Every recorded type name, oldest first.
    Q_INVOKABLE QStringList types() const;
    Q_INVOKABLE int count(const QString& typeName) const;
    // The payloads of one type, oldest first: maps of the record's fields, or the plain value.
    Q_INVOKABLE QVariantList payloads(const QString& typeName) const;
    Q_INVOKABLE QVariant last(const QString& typeName) const;
    Q_INVOKABLE void clear();

    static QVariant toQml(const QVariant& payload);

private:
    std::vector<std::shared_ptr<Bureau::Action>> actions_;
    std::shared_ptr<Bureau::BaseStore> store_;
};

}  // namespace VCamTest
