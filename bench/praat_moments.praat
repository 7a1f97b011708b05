# The classic measurement of fricative tokens, the peer of zuk-run's
# segments: the recording opened as a LongSound (read from disk as each
# token is extracted), the middle 80 % of every token, pre-emphasis from
# 50 Hz, its spectrum, and the centre of gravity, standard deviation,
# skewness and kurtosis (power 2), one row per token.
#
#   praat --run bench/praat_moments.praat REC.wav TOKENS.csv OUT.csv
#
# TOKENS.csv has the columns start,end,label (seconds); every path absolute.
form Moments of tokens
  sentence Recording
  sentence Tokens
  sentence Output
endform
sound = Open long sound file: recording$
tokens = Read Table from comma-separated file: tokens$
n = Get number of rows
deleteFile: output$
appendFileLine: output$, "label,start,end,cog,sd,skewness,kurtosis"
for i to n
  selectObject: tokens
  t0 = Get value: i, "start"
  t1 = Get value: i, "end"
  label$ = Get value: i, "label"
  d = t1 - t0
  selectObject: sound
  part = Extract part: t0 + 0.1 * d, t1 - 0.1 * d, "yes"
  emphasized = Filter (pre-emphasis): 50
  spectrum = To Spectrum: "yes"
  cog = Get centre of gravity: 2
  sd = Get standard deviation: 2
  skewness = Get skewness: 2
  kurtosis = Get kurtosis: 2
  appendFileLine: output$, label$, ",", t0, ",", t1, ",", cog, ",", sd, ",", skewness, ",", kurtosis
  removeObject: part, emphasized, spectrum
endfor
