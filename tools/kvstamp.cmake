# kvstamp: stamps and checks the release archive.
