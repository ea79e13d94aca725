// End-to-end cases: see the brief.
