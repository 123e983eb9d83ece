#!/usr/bin/env python3
"""Checks zorvan's JSON output against the schema in docs/.

usage: validate_json.py SCHEMA FILE

FILE holds one document a line, each as KIND, a tab and the JSON text;
KIND names the schema's definition ($defs) the document must match (io,
scan, repeat, repeat-lines, settings, catalogue-list, version, or one added
with a new subcommand). Every failure is printed with its line; the exit
status is 1 when any document fails, 0 when all match.
"""
import json
import sys

import jsonschema


def main():
    schema_path, documents = sys.argv[1], sys.argv[2]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    failures = 0
    with open(documents, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            kind, _, text = line.rstrip("\n").partition("\t")
            if kind not in schema["$defs"]:
                print(f"line {number}: the schema has no definition \"{kind}\" "
                      f"(document the output in {schema_path})")
                failures += 1
                continue
            try:
                document = json.loads(text)
            except json.JSONDecodeError as e:
                print(f"line {number} ({kind}): no JSON: {e}: {text!r}")
                failures += 1
                continue
            # The definition is checked with the whole schema around it, so
            # that its references resolve.
            one = dict(schema, **{"$ref": f"#/$defs/{kind}"})
            one.pop("anyOf", None)
            for error in validator_class(one).iter_errors(document):
                path = "/".join(str(p) for p in error.absolute_path) or "(top)"
                print(f"line {number} ({kind}) at {path}: {error.message}")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
