# kvpack: builds and inspects a release package.
