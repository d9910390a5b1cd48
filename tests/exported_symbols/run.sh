#!/bin/sh
# Fails when libquillon.so exports anything beyond the public interface of include/quillon/:
# the members of Error, Variant, Object and RequestScope, CreateObject, RegisteredProgIds, Variant's
# equality, and the type information of the two polymorphic classes (quillon.hpp), and exactly
# the functions quillon.h declares.
# Usage: run.sh LIBRARY C_HEADER
set -eu
LIB=$1
HEADER=$2
symbols=$(nm -D --defined-only -C "$LIB" | sed 's/^[0-9a-f]* [A-Za-z] //')
[ -n "$symbols" ] || { echo "no exported symbols read from $LIB"; exit 1; }
unexpected=$(printf '%s\n' "$symbols" | grep -Ev \
  -e '^quillon::(Error|Variant|Object|RequestScope)::' \
  -e '^quillon::(CreateObject|RegisteredProgIds(\[abi:cxx11\])?)\(' \
  -e '^quillon::operator==\(quillon::Variant const&, quillon::Variant const&\)$' \
  -e '^(typeinfo|typeinfo name|vtable) for quillon::(Error|Object)$' \
  -e '^quillon_[a-z_]+$' || true)
if [ -n "$unexpected" ]; then
  echo "libquillon.so exports symbols outside the public interface:"
  printf '%s\n' "$unexpected"
  exit 1
fi
for wanted in 'quillon::CreateObject(' 'quillon::Variant::ToLong() const' 'quillon::Error::Error(' 'typeinfo for quillon::Error' \
  'quillon::RequestScope::RequestScope()' 'quillon::RequestScope::ResetThreadContext()'; do
  printf '%s\n' "$symbols" | grep -qF "$wanted" || { echo "libquillon.so does not export $wanted"; exit 1; }
done
# The C functions: each one the header declares is exported, and no other.
declared=$(grep -oE '^QUILLON_C_API [^(]*\bquillon_[a-z_]+\(' "$HEADER" | grep -oE 'quillon_[a-z_]+\($' | tr -d '(' | sort)
[ -n "$declared" ] || { echo "no functions read from $HEADER"; exit 1; }
exported=$(printf '%s\n' "$symbols" | grep -E '^quillon_[a-z_]+$' | sort || true)
missing=$(printf '%s\n' "$declared" | grep -vxF -e "$exported" || true)
extra=$(printf '%s\n' "$exported" | grep -vxF -e "$declared" || true)
[ -z "$missing" ] || { echo "libquillon.so does not export these functions of $HEADER:"; echo "$missing"; exit 1; }
[ -z "$extra" ] || { echo "libquillon.so exports C functions $HEADER does not declare:"; echo "$extra"; exit 1; }
echo "libquillon.so exports $(printf '%s\n' "$symbols" | wc -l) symbols, all of the public interface" \
  "($(printf '%s\n' "$declared" | wc -l) C functions)"
