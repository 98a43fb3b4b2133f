// ThrongwellX42: the shared library is the framework's exports linked over
// the registered effect. Everything it needs comes from the framework and
// effect layers; this unit only gives the target a source of its own.
