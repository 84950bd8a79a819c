/*
 * Splits a request's target at its first question mark, looks through its headers in stored order,
 * and builds JSON answers.
 */
#include "testing/network/HttpMessages.h"

namespace QuorTesting {

QByteArray HttpRequest::path() const {
    const int question = target.indexOf('?');
    return question < 0 ? target : target.left(question);
}

QByteArray HttpRequest::query() const {
    // Later question marks stay in the query: /a?b=1?c gives b=1?c.
    const int question = target.indexOf('?');
    return question < 0 ? QByteArray() : target.mid(question + 1);
}

QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Tells a missing header from an empty one, which header() cannot, and exposes duplicates such as
// a second Content-Length.
int HttpRequest::headerCount(const QByteArray& name) const {
    int count = 0;
    for (const auto& header : headers)
        count += header.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return count;
}

HttpResponse HttpResponse::json(const QByteArray& body, int status) {
    HttpResponse response;
    response.status = status;
    response.body = body;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return response;
}

}  // namespace QuorTesting
