//@ui {"widget":"group_start", "label":"G"}
//@input Component.Camera cam {"hint":1}
//@input SceneObject target
//@input execution run
//@input function f(float a, vec3 b) handler
//@ui {"widget":"group_end"}
