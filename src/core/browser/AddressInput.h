#pragma once

#include <QString>
#include <QUrl>

// What the user types into the address field or names on the command line,
// read as a browser's address bar reads it.
namespace AddressInput {

// An address with a scheme stays as typed; a path to an existing local file
// becomes its file: address; localhost, an IP address or a host with a port
// goes over http; any other host over https. Invalid (empty) for nothing or
// for text that is no address (words with spaces between them).
QUrl interpret(const QString &typed);

// Whether a command-line argument names a page to open rather than a
// template: an http, https or file address, or an existing HTML file.
bool isPageArgument(const QString &argument);

} // namespace AddressInput
