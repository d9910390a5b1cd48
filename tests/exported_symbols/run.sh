#!/bin/sh
# Fails when libquillon.so exports anything beyond the public interface of include/quillon/:
# the members of Error, Variant, Object and RequestScope, CreateObject, RegisteredProgIds, Variant's
# equality, and the type information of the two polymorphic classes.
set -eu
LIB=$1
symbols=$(nm -D --defined-only -C "$LIB" | sed 's/^[0-9a-f]* [A-Za-z] //')
[ -n "$symbols" ] || { echo "no exported symbols read from $LIB"; exit 1; }
unexpected=$(printf '%s\n' "$symbols" | grep -Ev \
  -e '^quillon::(Error|Variant|Object|RequestScope)::' \
  -e '^quillon::(CreateObject|RegisteredProgIds(\[abi:cxx11\])?)\(' \
  -e '^quillon::operator==\(quillon::Variant const&, quillon::Variant const&\)$' \
  -e '^(typeinfo|typeinfo name|vtable) for quillon::(Error|Object)$' || true)
if [ -n "$unexpected" ]; then
  echo "libquillon.so exports symbols outside the public interface:"
  printf '%s\n' "$unexpected"
  exit 1
fi
for wanted in 'quillon::CreateObject(' 'quillon::Variant::ToLong() const' 'quillon::Error::Error(' 'typeinfo for quillon::Error' \
  'quillon::RequestScope::RequestScope()' 'quillon::RequestScope::ResetThreadContext()'; do
  printf '%s\n' "$symbols" | grep -qF "$wanted" || { echo "libquillon.so does not export $wanted"; exit 1; }
done
echo "libquillon.so exports $(printf '%s\n' "$symbols" | wc -l) symbols, all of the public interface"
