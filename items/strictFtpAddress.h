#pragma once

#include <QString>

// Whether an FTP item's address from another process can be trusted with a stored password: it
// parses strictly as an ftp:// URL with a host; percent-decoding changes none of its scheme, host,
// port or user; and a user it names is the item's user. Anything else could make the look-up and
// the connection reach different servers. A port named in the address is the one both the
// password look-up and the connection use, over the record's.
bool isStrictFtpAddress(const QString& address, const QString& user);
