// Composition of the statement texts the operations send. Every value enters a text through the
// literal functions of the SQL access layer or as a decimal integer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "recording/operations/evidence.h"
#include "recording/sql/sql_value.h"

namespace vardex::evidence {

// Fills the placeholders "%s" and "%d" of f in order with the given texts.
std::string Fmt(std::string_view f, std::initializer_list<std::string> a);
inline std::string D(int64_t i) { return std::to_string(i); }

// The workplace of a recording row T: four left outer joins, one per line, each line beginning
// with aOdsazeni and ending " \r". With aSORPodleID the combined row is joined by its ID only.
std::string SpojeniPracoviste(std::string_view aOdsazeni, bool aSORPodleID);

// The filter of rows at workplace aIDPracov: a row without a workplace (a general downtime, whose
// order keys are NULL) belongs to its worker wherever he works.
std::string FiltrPracoviste(int32_t aIDPracov);

// A scanned code in the form the routings store: "A" + code + "B", or "B" + code + "B" for a
// combined operation's code "0.x"; a decimal comma counts as a point.
std::string UpravBarCode(const std::string& BarCode);

// The defect breakdown of an operation as the temporary table #TabRozpisZavad that the host's
// booking reads; empty when the operation has no second breakdown entry in use.
std::string GetSQLRozpisZavad(const TEvidOperace& Operace, const TParametryEvidence& Parametry,
                              bool Kooperace);

// The defect code passed with a booking: the first entry's, unless the breakdown replaces it.
std::string KodZavadyProBooking(const TEvidOperace& Operace, const std::string& Rozpis);

// Refuses to cancel a start row that is no longer running: another terminal may have ended it
// (a takeover) while this one was in its dialog, and deleting it then would leave an end row
// and a booking without their start. Ends the batch with error 2000000 and its text for the
// worker. (The end procedure refuses a start row already ended by itself.)
std::string KontrolaBeziciAkce(int32_t aLastIDAkce);

// The wage record a booking batch read back. A booking that created no wage record has booked
// nothing: reporting it as recorded would lose it, so it raises EEvidence.
int32_t PrectiIDMzdy(const TVariant& idMzdy);

}  // namespace vardex::evidence
