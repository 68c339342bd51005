#!/usr/bin/env bash
# Checks the dynamic symbol table of the built Linux module: a VST3 module
# exports GetPluginFactory, ModuleEntry and ModuleExit, and nothing else. Any
# other exported symbol can be interposed by (or interpose) a host's own; a
# GNU-unique symbol (nm type "u") makes the dynamic loader keep the module
# loaded for the life of the process. Prints every offending symbol.
#
# Usage: check-module-exports.sh PATH/TO/Zovez.so [NM]
# Exit status: 0 passed, 1 failed.
set -uo pipefail

module="${1:?usage: check-module-exports.sh PATH/TO/Zovez.so [NM]}"
nm="${2:-nm}"
entry_points=(GetPluginFactory ModuleEntry ModuleExit)

if [ ! -f "$module" ]; then
    echo "FAILED: no module at $module"
    exit 1
fi

if ! table="$("$nm" -D --defined-only "$module")"; then
    echo "FAILED: $nm could not read the dynamic symbols of $module"
    exit 1
fi

# nm prints "VALUE TYPE NAME" for each defined symbol.
extra=()
unique=()
found=()
while read -r _ type name; do
    [ -n "${name:-}" ] || continue
    if [ "$type" = "u" ]; then
        unique+=("$name")
    fi
    case " ${entry_points[*]} " in
        *" $name "*) found+=("$name") ;;
        *)           extra+=("$type $name") ;;
    esac
done <<< "$table"

status=0

if [ ${#extra[@]} -gt 0 ]; then
    echo "FAILED: $module exports ${#extra[@]} symbol(s) beyond its entry points:"
    printf '%s\n' "${extra[@]}" | c++filt | sed 's/^/    /'
    status=1
fi

if [ ${#unique[@]} -gt 0 ]; then
    echo "FAILED: $module holds ${#unique[@]} GNU-unique symbol(s), which keep it from ever being unloaded:"
    printf '%s\n' "${unique[@]}" | c++filt | sed 's/^/    /'
    status=1
fi

for e in "${entry_points[@]}"; do
    case " ${found[*]} " in
        *" $e "*) ;;
        *) echo "FAILED: $module does not export $e"; status=1 ;;
    esac
done

if [ "$status" -eq 0 ]; then
    echo "$module exports ${entry_points[*]} and nothing else."
fi
exit "$status"
