//@input float speed = 2.5
//@input int count = 3 //@ui {"x":1}
//@input bool on = true
// @input vec3 v = {1, 2, 3} {"label":"V"}
//@input string s = "a \"b\""  // note
//@input quat q = {0, 0, 0, 1}
//@input mat3 m
//@output float level
var x = 1;
