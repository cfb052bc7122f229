# Script mode: writes the file IN as a C++ string literal (CR LF line ends) to OUT.
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
string(REPLACE "\n" "\\r\\n\"\n\"" text "${text}")
file(WRITE ${OUT} "\"${text}\"\n")
