/*
 * Keeps the name and value as plain text and encodes them only when a URLEncoded method is called,
 * so changing a field needs no further step.
 */
#pragma once
// One name and value of a request's query or form body.
#include <QString>

class OARequestParameter {
public:
    OARequestParameter() = default;
    OARequestParameter(const QString &name, const QString &value)
        : m_name(name)
        , m_value(value)
    {
    }
    static OARequestParameter requestParameterWithName(const QString &name, const QString &value)
    {
        return OARequestParameter(name, value);
    }

    QString name() const { return m_name; }
    QString value() const { return m_value; }
    void setName(const QString &name) { m_name = name; }
    void setValue(const QString &value) { m_value = value; }

    QString URLEncodedName() const;
    QString URLEncodedValue() const;
    // "name=value", both percent-encoded.
    QString URLEncodedNameValuePair() const;

    friend bool operator==(const OARequestParameter &, const OARequestParameter &) = default;

private:
    // Unencoded text: storing "a%20b" here would produce "a%2520b", as the "%" itself gets
    // encoded.
    QString m_name;
    QString m_value;
};
